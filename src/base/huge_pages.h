#pragma once
// Large buffers (the workbook file, a decompressed worksheet, its new text, its compressed
// form) are written once from start to end right after they are allocated, and every page is
// faulted in on first touch. On virtual machines a fault can cost tens of microseconds, which
// made page faults the largest single cost of a run on a big worksheet. Backing such a
// buffer with transparent huge pages cuts the number of faults 512-fold.

#include <cstddef>
#include <memory>

namespace xs {

// Advises the kernel to back the still untouched buffer with huge pages where it covers
// whole 2 MiB pages; small buffers are left alone. Only advice: nothing fails.
void adviseHugePages(void* data, std::size_t size);

// From this size on, allocateBuffer maps a buffer of whole huge pages: one fault and 2 MiB
// zeroed by the kernel cost less than the faults of a quarter of that in small pages.
inline constexpr std::size_t kHugePageBufferMinimum = std::size_t{512} << 10;

// Uninitialised memory for a buffer that is written right after it is allocated. From
// kHugePageBufferMinimum bytes on it is a mapping of its own that starts on a huge-page
// boundary and spans whole huge pages, all advised to be huge, so that no part of it is
// faulted in page by page; smaller ones come from operator new. Null without the memory.
// Released with releaseBuffer and the same size.
[[nodiscard]] unsigned char* allocateBuffer(std::size_t size) noexcept;
void releaseBuffer(unsigned char* data, std::size_t size) noexcept;

// An owner of allocateBuffer's memory, which knows the size it was allocated with.
struct BufferRelease {
  std::size_t size = 0;
  void operator()(unsigned char* data) const noexcept { releaseBuffer(data, size); }
};
using Buffer = std::unique_ptr<unsigned char[], BufferRelease>;

// allocateBuffer's memory for size bytes in its owner; empty without the memory.
[[nodiscard]] inline Buffer makeBuffer(std::size_t size) noexcept {
  return Buffer(allocateBuffer(size), BufferRelease{size});
}

}  // namespace xs
