/*
 * Compares two byte strings and, when they differ, builds a failure message with a hex excerpt of
 * each around the first difference. Both excerpts cover the same offsets, so they can be read
 * against each other.
 */
#include "support/bytes.h"

#include <cstdio>

namespace xs {

namespace {

constexpr std::size_t kContext = 8;  // bytes shown on each side of the first difference

// The bytes from `from` to `to` in hex, the one at `mark` in brackets.
std::string hexAround(std::string_view data, std::size_t from, std::size_t to, std::size_t mark) {
  std::string out;
  for (std::size_t i = from; i < to && i < data.size(); ++i) {
    char hex[8];
    // The cast keeps a byte such as 0xC3 from being sign-extended where char is signed, which
    // would print more than two digits.
    std::snprintf(hex, sizeof hex, i == mark ? "[%02x]" : "%02x",
                  static_cast<unsigned char>(data[i]));
    if (!out.empty()) out += ' ';
    out += hex;
  }
  // The mark lies past the data when this string ended first, so there is no byte to bracket.
  if (mark >= data.size()) out += out.empty() ? "(end)" : " (end)";
  return out;
}

}  // namespace

::testing::AssertionResult sameBytes(std::string_view expected, std::string_view actual) {
  auto [e, a] = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
  // Both iterators must be at their ends: if one string is a prefix of the other, only one is.
  if (e == expected.end() && a == actual.end()) return ::testing::AssertionSuccess();
  const std::size_t at = static_cast<std::size_t>(e - expected.begin());
  // The subtraction is unsigned and would wrap near the start. Offset 3 gives 0 up to 12, offset
  // 20 gives 12 up to 29.
  const std::size_t from = at > kContext ? at - kContext : 0;
  const std::size_t to = at + kContext + 1;
  return ::testing::AssertionFailure()
         << "the bytes differ first at offset " << at << " (sizes: expected " << expected.size()
         << ", actual " << actual.size() << ")\n  expected from " << from << ": "
         << hexAround(expected, from, to, at) << "\n  actual   from " << from << ": "
         << hexAround(actual, from, to, at);
}

::testing::AssertionResult sameBytes(std::span<const unsigned char> expected,
                                     std::span<const unsigned char> actual) {
  return sameBytes(textOf(expected), textOf(actual));
}

}  // namespace xs
