#pragma once
// A byte vector for large buffers that are filled right after they grow (the workbook file,
// the bytes of an archive being written): the bytes it grows by are left unwritten, so that
// the memory is written once, by what fills it, instead of first with zeros; and its storage
// comes from allocateBuffer, in whole huge pages from kHugePageBufferMinimum on.

#include <cstddef>
#include <cstring>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

#include "base/huge_pages.h"

namespace xs {

class ByteBufferAllocator {
 public:
  using value_type = unsigned char;
  // Holds bytes only: the vector rebinds it to its own value type.
  template <class U>
  struct rebind {
    static_assert(std::is_same_v<U, unsigned char>);
    using other = ByteBufferAllocator;
  };

  ByteBufferAllocator() noexcept = default;

  unsigned char* allocate(std::size_t size) {
    unsigned char* data = allocateBuffer(size);
    if (data == nullptr) throw std::bad_alloc();
    return data;
  }
  void deallocate(unsigned char* data, std::size_t size) noexcept { releaseBuffer(data, size); }

  // Growth default-initialises, which for bytes writes nothing; constructing from a value
  // (insert, assign, a copy) is the vector's usual, one byte at a time (appendBytes copies
  // in one go).
  void construct(unsigned char* p) noexcept { ::new (static_cast<void*>(p)) unsigned char; }
  void construct(unsigned char* p, unsigned char value) noexcept {
    ::new (static_cast<void*>(p)) unsigned char(value);
  }

  friend bool operator==(const ByteBufferAllocator&, const ByteBufferAllocator&) noexcept {
    return true;
  }
};

using ByteBuffer = std::vector<unsigned char, ByteBufferAllocator>;

// Appends bytes with one memcpy: the vector's own insert and assign copy byte by byte for an
// allocator other than std::allocator. The bytes must lie outside the buffer, which may move.
inline void appendBytes(ByteBuffer& buffer, std::span<const unsigned char> bytes) {
  if (bytes.empty()) return;
  const std::size_t at = buffer.size();
  buffer.resize(at + bytes.size());
  std::memcpy(buffer.data() + at, bytes.data(), bytes.size());
}

}  // namespace xs
