#include "text/json.h"

#include <gtest/gtest.h>

#include <string>

namespace xs {

namespace {

std::string jsonString(std::string_view text) {
  std::string out;
  appendJsonString(out, text);
  return out;
}

TEST(JsonString, EscapesWhatJsonNeedsAndReplacesWhatIsNotUtf8) {
  struct Case {
    std::string what, text, json;
  } cases[] = {
      {"empty", "", R"("")"},
      {"plain", "Sheet1!A1:B2", R"("Sheet1!A1:B2")"},
      {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
      {"slash stays", "a/b", R"("a/b")"},
      {"every control as \\u00XX", "\t\n\r\x01\x1f", R"("\u0009\u000a\u000d\u0001\u001f")"},
      {"NUL", std::string("a\0b", 3), R"("a\u0000b")"},
      {"DEL", "\x7f", R"("\u007f")"},
      {"valid UTF-8 stays", "é日本\xf0\x9f\x98\x80", "\"é日本\xf0\x9f\x98\x80\""},
      {"C1 control and no-break space stay", "\xc2\x85\xc2\xa0", "\"\xc2\x85\xc2\xa0\""},
      {"line and paragraph separators stay", "\xe2\x80\xa8\xe2\x80\xa9",
       "\"\xe2\x80\xa8\xe2\x80\xa9\""},
      {"a stray byte", "a\xffz", R"("a\ufffdz")"},
      {"a continuation byte alone", "\x80", R"("\ufffd")"},
      {"a truncated sequence is one subpart", "\xe2\x80z", R"("\ufffdz")"},
      {"a truncated sequence at the end", "a\xf0\x9f\x98", R"("a\ufffd")"},
      {"a lead byte then ASCII", "\xc3(", R"("\ufffd(")"},
      {"overlong form, each byte", "\xc0\xaf", R"("\ufffd\ufffd")"},
      {"encoded surrogate", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"mixed", "a\"\x01\xff" "é", R"("a\"\u0001\ufffdé")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(jsonString(c.text), c.json);
  }
}

TEST(JsonString, AppendsToWhatIsThere) {
  std::string out = "[";
  appendJsonString(out, "a");
  out += ',';
  appendJsonString(out, "b\n");
  EXPECT_EQ(out, R"(["a","b\u000a")");
}

}  // namespace

}  // namespace xs
