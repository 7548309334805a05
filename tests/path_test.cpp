/*
 * Checks that a path is tidied as text alone and that a failure text naming it comes out exact,
 * even when the path holds control characters.
 */
#include "files/path.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace xs {

// A .. removes the name before it: in a/../../b the first takes away a, the second finds nothing
// left and stays, giving ../b. Right after a leading slash it is dropped instead, and a relative
// path emptied this way becomes a single dot.
TEST(Path, CleansLexically) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", "."},
      {"book.xlsx", "book.xlsx"},
      {"a//b///c.xlsx", "a/b/c.xlsx"},
      {"./a/./b.xlsx", "a/b.xlsx"},
      {"a/x/../b.xlsx", "a/b.xlsx"},
      {"../a/b.xlsx", "../a/b.xlsx"},
      {"a/../../b", "../b"},
      {"/../a", "/a"},
      {"/", "/"},
      {"a/", "a"},
      {"//tmp//x/", "/tmp/x"},
      {"a/..", "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(cleanPath(c.in), c.out);
  }
}

TEST(Path, SystemFailuresReadInLowerCase) {
  EXPECT_EQ(systemFailureText("open", "a.xlsx", ENOENT), "open a.xlsx: no such file or directory");
  EXPECT_EQ(systemFailureText("read", "dir", EISDIR), "read dir: is a directory");
}

// A path in a failure text never breaks the line: control characters become escapes, every
// other byte (UTF-8, backslashes, quotes) stays as it is.
TEST(Path, PathsInFailureTextsStayOnOneLine) {
  // The length 8 given with the NUL case keeps the bytes after the NUL, which a bare literal would
  // lose.
  struct Case {
    std::string path, shown;
  } cases[] = {
      {"plain/book.xlsx", "plain/book.xlsx"},
      {"new\nline", "new\\nline"},
      {"\a\b\f\r\t\v", "\\a\\b\\f\\r\\t\\v"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"\x1b[0m\x7f\x1f", "\\x1b[0m\\x7f\\x1f"},
      {"caf\xc3\xa9 \\ \"q\" \xff", "caf\xc3\xa9 \\ \"q\" \xff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(printablePath(c.path), c.shown);
    EXPECT_EQ(pathFailureText("write", c.path, "not a regular file"),
              "write " + c.shown + ": not a regular file");
  }
}

}  // namespace xs
