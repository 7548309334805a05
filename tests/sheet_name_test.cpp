#include "workbook/sheet_name.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace xs {

namespace {

TEST(SheetName, ChecksTheNameRules) {
  const std::string quote = "the first or last character of the sheet name can not be a single quote";
  const std::string character = "the sheet can not contain any of the characters :\\/?*[or]";
  struct Case {
    std::string name, text;  // text empty: accepted
  } cases[] = {
      {"Sheet1", ""},
      {"Straße's Ölß", ""},                                 // a quote inside
      {"ДанныеДанныеДанныеДанныеДанныеД", ""},              // 31 code points, 62 bytes
      {"line\nbreak", ""},
      {"", "the sheet name can not be blank"},
      {"ДанныеДанныеДанныеДанныеДанныеДа", "the sheet name length exceeds the 31 characters limit"},
      {std::string(32, 'a'), "the sheet name length exceeds the 31 characters limit"},
      {"'Sheet1", quote},
      {"Sheet1'", quote},
      {"'", quote},
      {"a:b", character},
      {"a\\b", character},
      {"a/b", character},
      {"a?b", character},
      {"a*b", character},
      {"a[b", character},
      {"a]b", character},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Status checked = checkSheetName(c.name);
    if (c.text.empty()) {
      EXPECT_TRUE(checked) << checked.error().text;
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().text, c.text);
    }
  }
}

TEST(SheetName, ComparesUnderSimpleCaseFolding) {
  struct Case {
    std::string_view a, b;
    bool same;
  } cases[] = {
      {"Sheet1", "sheet1", true},
      {"SHEET1", "Sheet1", true},
      {"Sheet1", "Sheet2", false},
      {"Sheet", "Sheet1", false},
      {"", "", true},
      {"\xC3\x84rger", "\xC3\xA4RGER", true},          // Ärger, äRGER
      {"\xCE\xA3\xCE\xB1\xCF\x82", "\xCF\x83\xCE\x91\xCE\xA3", true},  // Σας, σΑΣ: final sigma folds to σ
      {"Stra\xC3\x9F" "e", "STRASSE", false},          // ß has no simple folding to ss
      {"\xFF", "\xFF", true},                          // an invalid byte matches itself
      {"\xFF", "\xFE", false},                         // and nothing else
      {"a\xFF", "A", false},
      {"[x]", "{X}", false},                           // only letters fold, not their neighbours
      {"@1", "`1", false},
      {"\xE2\x84\xAA" "elvin", "kELVIN", true},          // the Kelvin sign folds to an ASCII k
      {"\xC5\xBF" "um", "SUM", true},                    // so does the long s, to s
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
    for (auto same : {sameSheetName(c.a, c.b), sameSheetName(c.b, c.a)}) {
      ASSERT_TRUE(same) << same.error().text;
      EXPECT_EQ(*same, c.same);
    }
    // The key agrees with the comparison.
    auto a = sheetNameKey(c.a), b = sheetNameKey(c.b);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a == *b, c.same);
  }
}

}  // namespace

}  // namespace xs
