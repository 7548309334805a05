/*
 * Tests the byte comparison and the fixed-width field helpers. The comparison is checked on small
 * pairs for its verdict and the offset it names, then on a large pair for the length of its
 * message. The field helpers write values that are read back, with single bytes looked at to pin
 * the little-endian order.
 */
#include "support/bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace xs {

namespace {

// The comparison that the byte-exact tests rely on: it must fail on any difference and name
// where the first one is.
TEST(SameBytes, NamesTheFirstDifferingOffset) {
  struct Case {
    const char* what;
    std::string expected, actual;
    const char* message;  // empty when equal
  } cases[] = {
      {"equal", "PK\x03\x04", "PK\x03\x04", ""},
      {"both empty", "", "", ""},
      {"one byte differs", "abcdefgh", "abcdXfgh", "differ first at offset 4"},
      {"first byte differs", "abc", "xbc", "differ first at offset 0"},
      {"actual shorter", "abcdef", "abc", "differ first at offset 3 (sizes: expected 6, actual 3)"},
      {"actual longer", "abc", "abcd", "differ first at offset 3 (sizes: expected 3, actual 4)"},
      {"difference after a NUL", std::string("a\0b", 3), std::string("a\0c", 3),
       "differ first at offset 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ::testing::AssertionResult result = sameBytes(c.expected, c.actual);
    EXPECT_EQ(bool(result), std::string(c.message).empty());
    // An empty message is found in any text, so for equal pairs only the verdict above decides.
    EXPECT_NE(std::string(result.message()).find(c.message), std::string::npos)
        << result.message();
  }
}

TEST(SameBytes, ShowsTheBytesAroundTheDifferenceNotTheWholeArchives) {
  std::string expected(100000, 'a');
  std::string actual = expected;
  actual[50000] = 'b';
  const ::testing::AssertionResult result = sameBytes(expected, actual);
  ASSERT_FALSE(result);
  const std::string message = result.message();
  EXPECT_NE(message.find("offset 50000"), std::string::npos) << message;
  // The differing bytes in hex: 61 is the expected 'a', 62 the actual 'b'.
  EXPECT_NE(message.find("[61]"), std::string::npos) << message;
  EXPECT_NE(message.find("[62]"), std::string::npos) << message;
  EXPECT_LT(message.size(), 400u) << message;
}

TEST(ByteFields, PatchAndReadThroughTheProjectCursor) {
  Bytes bytes(16, 0);
  // The fields take bytes 0-1, 2-5 and 8-15, so no write disturbs another.
  put16(bytes, 0, 0xBEEF);
  put32(bytes, 2, 0xDEADBEEF);
  put64(bytes, 8, 0x0123456789ABCDEF);
  EXPECT_EQ(bytes[0], 0xEF);
  EXPECT_EQ(bytes[1], 0xBE);
  EXPECT_EQ(get16(bytes, 0), 0xBEEF);
  EXPECT_EQ(get32(bytes, 2), 0xDEADBEEFu);
  EXPECT_EQ(get64(bytes, 8), 0x0123456789ABCDEFu);
  std::string text(6, 'x');
  // Offset 1 is unaligned. Stored low byte first, the value becomes 44 43 42 41, the text DCBA,
  // and the x on either side must survive.
  put32(text, 1, 0x41424344);
  EXPECT_EQ(text, "xDCBAx");
  EXPECT_EQ(get32(text, 1), 0x41424344u);
}

}  // namespace

}  // namespace xs
