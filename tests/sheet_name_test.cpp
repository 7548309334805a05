#include "workbook/sheet_name.h"

#include <gtest/gtest.h>

#include <string_view>

namespace xs {

namespace {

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
  }
}

}  // namespace

}  // namespace xs
