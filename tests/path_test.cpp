#include "files/path.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace xs {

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

}  // namespace xs
