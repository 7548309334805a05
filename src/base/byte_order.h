#pragma once
// Little-endian binary records, read and written field by field in order. The reader is a
// bounds-checked cursor with a sticky failure: reading past the end yields zeros and marks
// the cursor failed, so a record is read whole and checked once (ok()) before its fields
// are trusted. The writer appends the same fields in the same order, so that the code
// reading a record and the code writing it look alike.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace xs {

class ByteReader {
 public:
  explicit ByteReader(std::span<const unsigned char> bytes) : bytes_(bytes) {}

  [[nodiscard]] std::uint8_t get8() { return static_cast<std::uint8_t>(getLe(1)); }
  [[nodiscard]] std::uint16_t get16() { return static_cast<std::uint16_t>(getLe(2)); }
  [[nodiscard]] std::uint32_t get32() { return static_cast<std::uint32_t>(getLe(4)); }
  [[nodiscard]] std::uint64_t get64() { return getLe(8); }
  // The next count bytes; an empty span (and a failed cursor) when fewer are left.
  [[nodiscard]] std::span<const unsigned char> getBytes(std::size_t count) {
    if (!take(count)) return {};
    return bytes_.subspan(position_ - count, count);
  }
  void skip(std::size_t count) { (void)take(count); }

  // Whether every read so far stayed inside the bytes.
  [[nodiscard]] bool ok() const { return ok_; }
  [[nodiscard]] std::size_t position() const { return position_; }
  [[nodiscard]] std::size_t remaining() const { return bytes_.size() - position_; }

 private:
  bool take(std::size_t count) {
    if (!ok_ || count > bytes_.size() - position_) {
      ok_ = false;
      return false;
    }
    position_ += count;
    return true;
  }
  std::uint64_t getLe(std::size_t width) {
    if (!take(width)) return 0;
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = (value << 8) | bytes_[position_ - width + i];
    return value;
  }

  std::span<const unsigned char> bytes_;
  std::size_t position_ = 0;
  bool ok_ = true;
};

// Reads one little-endian field at a fixed offset of bytes the caller has bounds-checked.
[[nodiscard]] inline std::uint64_t loadLe(const unsigned char* at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | at[i];
  return value;
}

// Appends little-endian fields to a byte string.
class ByteWriter {
 public:
  explicit ByteWriter(std::string& out) : out_(out) {}

  ByteWriter& put8(std::uint8_t value) { return putLe(value, 1); }
  ByteWriter& put16(std::uint16_t value) { return putLe(value, 2); }
  ByteWriter& put32(std::uint32_t value) { return putLe(value, 4); }
  ByteWriter& put64(std::uint64_t value) { return putLe(value, 8); }
  ByteWriter& putBytes(std::string_view bytes) {
    out_.append(bytes);
    return *this;
  }

 private:
  ByteWriter& putLe(std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) out_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return *this;
  }
  std::string& out_;
};

}  // namespace xs
