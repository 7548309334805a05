#pragma once
// Bytes in tests: text seen as the bytes the readers take, little-endian fields patched into
// or read out of a fixture at an offset (through the project's ByteWriter and ByteReader), and
// a comparison that reports where two byte strings first differ.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_order.h"

namespace xs {

using Bytes = std::vector<unsigned char>;

// The bytes of a text, as the readers take them; they live as long as the text.
inline std::span<const unsigned char> bytes(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

inline std::string_view textOf(std::span<const unsigned char> data) {
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

// An ASCII text as UTF-16 in little-endian order, after its byte order mark.
inline std::string utf16LittleEndian(std::string_view ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

namespace detail {

// Overwrites the bytes at `at` with those of a written field; the field must fit.
template <class Container>
void overwrite(Container& data, std::size_t at, const std::string& field) {
  static_assert(sizeof(typename Container::value_type) == 1);
  EXPECT_LE(at + field.size(), data.size()) << "field past the end of the fixture";
  if (at + field.size() > data.size()) return;
  std::copy(field.begin(), field.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
}

template <class Container>
ByteReader readerAt(const Container& data, std::size_t at) {
  static_assert(sizeof(typename Container::value_type) == 1);
  std::span<const unsigned char> all(reinterpret_cast<const unsigned char*>(data.data()),
                                     data.size());
  EXPECT_LE(at, all.size()) << "field past the end of the fixture";
  return ByteReader(all.subspan(std::min(at, all.size())));
}

template <class Container, class Write>
void writeField(Container& data, std::size_t at, Write write) {
  std::string field;
  ByteWriter writer(field);
  write(writer);
  overwrite(data, at, field);
}

template <class Container, class Read>
auto readField(const Container& data, std::size_t at, Read read) {
  ByteReader in = readerAt(data, at);
  auto value = read(in);
  EXPECT_TRUE(in.ok()) << "field past the end of the fixture";
  return value;
}

}  // namespace detail

// Little-endian fields written over a fixture's bytes at an offset.
template <class Container>
void put16(Container& data, std::size_t at, std::uint16_t value) {
  detail::writeField(data, at, [&](ByteWriter& out) { out.put16(value); });
}
template <class Container>
void put32(Container& data, std::size_t at, std::uint32_t value) {
  detail::writeField(data, at, [&](ByteWriter& out) { out.put32(value); });
}
template <class Container>
void put64(Container& data, std::size_t at, std::uint64_t value) {
  detail::writeField(data, at, [&](ByteWriter& out) { out.put64(value); });
}

// Little-endian fields read from a fixture's bytes at an offset; a field past the end fails
// the test and reads as 0.
template <class Container>
std::uint16_t get16(const Container& data, std::size_t at) {
  return detail::readField(data, at, [](ByteReader& in) { return in.get16(); });
}
template <class Container>
std::uint32_t get32(const Container& data, std::size_t at) {
  return detail::readField(data, at, [](ByteReader& in) { return in.get32(); });
}
template <class Container>
std::uint64_t get64(const Container& data, std::size_t at) {
  return detail::readField(data, at, [](ByteReader& in) { return in.get64(); });
}

// Whether two byte strings are equal; when not, the message names the first offset at which
// they differ and shows a few bytes around it from each, instead of both strings whole.
//   EXPECT_TRUE(sameBytes(expected, actual));
::testing::AssertionResult sameBytes(std::string_view expected, std::string_view actual);
::testing::AssertionResult sameBytes(std::span<const unsigned char> expected,
                                     std::span<const unsigned char> actual);

}  // namespace xs
