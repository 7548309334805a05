#include "base/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace xs {

namespace {

// Only A-Z change, each to its lower-case letter; every other byte (digits, punctuation next to
// the letters such as @ [ ` {, Latin-1 capitals, UTF-8 lead and continuation bytes) stays.
TEST(Ascii, LowerChangesOnlyTheCapitalLetters) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const char c = static_cast<char>(byte);
    const char expected = byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + 32) : c;
    EXPECT_EQ(lowerAscii(c), expected);
  }
  static_assert(lowerAscii('Q') == 'q');
}

TEST(Ascii, LowerOfText) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"XL/Workbook.XML", "xl/workbook.xml"},
      {"{05C60535-1F16-4FD2-B633-F4F36F0B64E0}", "{05c60535-1f16-4fd2-b633-f4f36f0b64e0}"},
      {"ÉCOLE", "École"},  // only ASCII letters fold
      {std::string("A\0B", 3), std::string("a\0b", 3)},
  };
  for (const auto& [text, lower] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(lowerAscii(text), lower);
  }
}

TEST(Ascii, EqualsIgnoringCase) {
  struct Case {
    std::string a, b;
    bool equal;
  } cases[] = {
      {"", "", true},
      {"EncryptedPackage", "encryptedpackage", true},
      {"Windows-1252", "WINDOWS-1252", true},
      {"abc", "abd", false},
      {"abc", "abcd", false},
      {"abc", "ab", false},
      {"@", "`", false},   // 0x40 and 0x60 differ in the case bit but are no letters
      {"[", "{", false},
      {"É", "é", false},   // non-ASCII letters are compared as they are
      {"é", "é", true},
      {std::string("a\0", 2), std::string("A\0", 2), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ(equalsIgnoringAsciiCase(c.a, c.b), c.equal);
    EXPECT_EQ(equalsIgnoringAsciiCase(c.b, c.a), c.equal);
  }
  static_assert(equalsIgnoringAsciiCase("Root Entry", "ROOT ENTRY"));
}

}  // namespace

}  // namespace xs
