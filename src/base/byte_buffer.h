#pragma once
// A byte vector that leaves the bytes it grows by uninitialised: for a large buffer that a
// read fills right after it grows (the workbook file), so that its memory is written once,
// by the read, instead of first with zeros and then again with the data.

#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace xs {

// std::allocator whose construct without arguments default-initialises: resize on a vector
// of bytes then sets the size without writing the new bytes. Constructing from a value
// (insert, push_back, a copy) is std::allocator's own.
template <class T>
class DefaultInitAllocator : public std::allocator<T> {
 public:
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };

  DefaultInitAllocator() noexcept = default;
  template <class U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    std::allocator_traits<std::allocator<T>>::construct(static_cast<std::allocator<T>&>(*this), p,
                                                        std::forward<Args>(args)...);
  }
};

using ByteBuffer = std::vector<unsigned char, DefaultInitAllocator<unsigned char>>;

}  // namespace xs
