#include "base/shared_library.h"

#include <gtest/gtest.h>

#include <string>

#include "crypto/libcrypto.h"
#include "text/icu_library.h"

namespace xs {

namespace {

// A soname that no system has: the loader's failure is one line that names it first.
constexpr const char* kMissing = "libxs-no-such-library.so.0";

TEST(SharedLibrary, MissingLibraryIsOneLineNamingIt) {
  struct Case {
    const char* what;
    std::string failure;
  } cases[] = {
      {"loader", [] {
         auto opened = SharedLibrary::open(kMissing);
         return opened ? std::string() : opened.error().text;
       }()},
      {"icu", [] {
         auto opened = IcuLibrary::open(kMissing);
         return opened ? std::string() : opened.error().text;
       }()},
      {"libcrypto", [] {
         auto opened = Libcrypto::open(kMissing);
         return opened ? std::string() : opened.error().text;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.failure, std::string("cannot load ") + kMissing +
                             ": cannot open shared object file: No such file or directory");
  }
}

TEST(SharedLibrary, FindsSymbolsAndNamesTheMissingOne) {
  auto libc = SharedLibrary::open("libc.so.6");
  ASSERT_TRUE(libc) << libc.error().text;
  std::size_t (*length)(const char*) = nullptr;
  ASSERT_TRUE(libc->bind(length, "strlen"));
  EXPECT_EQ(length("sparkline"), 9u);
  auto missing = libc->symbol("xs_no_such_symbol");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "cannot load libc.so.6: no symbol xs_no_such_symbol");
}

TEST(SharedLibrary, MovedOwnerKeepsTheLibraryOpen) {
  auto libc = SharedLibrary::open("libc.so.6");
  ASSERT_TRUE(libc);
  SharedLibrary moved = std::move(*libc);
  SharedLibrary assigned = std::move(moved);
  int (*compare)(const char*, const char*) = nullptr;
  ASSERT_TRUE(assigned.bind(compare, "strcmp"));
  EXPECT_EQ(compare("a", "a"), 0);
}

// The libraries the build found load by their configured sonames, with every function
// found under the name its headers give it, and work.
TEST(SharedLibrary, BuildsLibrariesLoadAndWork) {
  auto icuLoaded = icu();
  ASSERT_TRUE(icuLoaded) << icuLoaded.error().text;
  EXPECT_EQ((*icuLoaded)->u_foldCase(0x212A, U_FOLD_CASE_DEFAULT), 'k');
  EXPECT_EQ(*icu(), *icuLoaded);  // opened once

  auto crypto = libcrypto();
  ASSERT_TRUE(crypto) << crypto.error().text;
  EXPECT_EQ((*crypto)->EVP_MD_get_size((*crypto)->EVP_sha256()), 32);
}

}  // namespace

}  // namespace xs
