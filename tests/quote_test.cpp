/*
 * Pins down how text is shown between double quotes. quoteText is held to a table of exact
 * results, then to general rules for each single byte. quoteUnlessPlain must leave plain text bare
 * and quote the rest.
 */
#include "text/quote.h"

#include <gtest/gtest.h>

#include <string>

namespace xs {

TEST(QuoteText, EscapesWhatIsNotPrintableAndKeepsTheRest) {
  struct Case {
    std::string what, text, quoted;
  } cases[] = {
      {"empty", "", "\"\""},
      {"plain ASCII", "Sheet1!A1:B2", "\"Sheet1!A1:B2\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"named escapes", "\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
      {"other ASCII controls", std::string("\x01\x1f\x7f", 3), "\"\\x01\\x1f\\x7f\""},
      {"NUL", std::string("a\0b", 3), "\"a\\x00b\""},
      {"invalid byte", "a\xff", "\"a\\xff\""},
      {"truncated sequence, each byte", "\xe2\x80", "\"\\xe2\\x80\""},
      {"overlong form, each byte", "\xc0\xaf", "\"\\xc0\\xaf\""},
      {"invalid byte then a letter", "\xe2x", "\"\\xe2x\""},
      {"printable letters", "é日本", "\"é日本\""},
      {"printable beyond the BMP", "\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
      {"zero-width space", "\xe2\x80\x8b", "\"\\u200b\""},
      {"no-break space", "\xc2\xa0", "\"\\u00a0\""},
      {"C1 control", "\xc2\x85", "\"\\u0085\""},
      {"format character beyond the BMP", "\xf3\xa0\x80\x81", "\"\\U000e0001\""},
      {"mixed", "a\tb\x01\xff" "é", "\"a\\tb\\x01\\xffé\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(quoteText(c.text), c.quoted);
  }
}

// Whatever the bytes, the quoted text is one line of printable ASCII or valid UTF-8 between
// two quotes, with no bare quote inside.
TEST(QuoteText, EveryByteKeepsTheTextOnOneLine) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const std::string quoted = quoteText(std::string(1, static_cast<char>(byte)));
    // Two quotes and at least one character; stopping here keeps front() and size() - 2 off an
    // empty result.
    ASSERT_GE(quoted.size(), 3u);
    EXPECT_EQ(quoted.front(), '"');
    EXPECT_EQ(quoted.back(), '"');
    const std::string inside = quoted.substr(1, quoted.size() - 2);
    EXPECT_EQ(inside.find('\n'), std::string::npos);
    EXPECT_EQ(inside.find('\r'), std::string::npos);
    for (std::size_t i = 0; i < inside.size(); ++i) {
      if (inside[i] == '"') {
        EXPECT_TRUE(i > 0 && inside[i - 1] == '\\') << inside;
      }
      // A lone byte from 0x80 up is never complete UTF-8, so 0xe9 must come out as the four
      // characters \xe9.
      EXPECT_LT(static_cast<unsigned char>(inside[i]), 0x80) << "single bytes come out as ASCII";
    }
  }
}

// Letters outside ASCII alone force no quotes; a space, a double quote, a backslash, anything
// escaped or an empty text does.
TEST(QuoteText, QuotedUnlessPlain) {
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"Sheet1!A1:B2", "Sheet1!A1:B2"},
      {"Données", "Données"},
      {"", "\"\""},
      {"My Sheet", "\"My Sheet\""},
      {"'My Sheet'!A1", "\"'My Sheet'!A1\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\b", "\"a\\\\b\""},
      {"a\tb", "\"a\\tb\""},
      {"\xe2\x80\x8b", "\"\\u200b\""},
      {"a\xff", "\"a\\xff\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(quoteUnlessPlain(c.text), c.shown);
  }
}

}  // namespace xs
