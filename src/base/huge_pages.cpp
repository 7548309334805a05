#include "base/huge_pages.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace xs {

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
constexpr std::size_t kWorthIt = std::size_t{4} << 20;

std::size_t wholeHugePages(std::size_t size) { return (size + kHugePage - 1) & ~(kHugePage - 1); }

}  // namespace

void adviseHugePages(void* data, std::size_t size) {
  if (data == nullptr || size < kWorthIt) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (start + size) & ~(kHugePage - 1);
  if (last <= first) return;
  ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

unsigned char* allocateBuffer(std::size_t size) noexcept {
  if (size < kHugePageBufferMinimum) return new (std::nothrow) unsigned char[size];
  const std::size_t length = wholeHugePages(size);
  if (length < size || length + kHugePage < length) return nullptr;
  // One huge page more than needed is mapped, so that an aligned run of the length lies
  // within; what lies outside it is unmapped again.
  void* mapped = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) ::munmap(mapped, aligned - start);
  const std::uintptr_t end = start + length + kHugePage;
  if (end > aligned + length) ::munmap(reinterpret_cast<void*>(aligned + length), end - aligned - length);
  ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
  // Under AddressSanitizer, a read or write past the size asked for is reported as it is
  // for operator new's memory.
  ASAN_POISON_MEMORY_REGION(reinterpret_cast<void*>(aligned + size), length - size);
  return reinterpret_cast<unsigned char*>(aligned);
}

void releaseBuffer(unsigned char* data, std::size_t size) noexcept {
  if (data == nullptr) return;
  if (size < kHugePageBufferMinimum) {
    delete[] data;
    return;
  }
  ASAN_UNPOISON_MEMORY_REGION(data, wholeHugePages(size));
  ::munmap(data, wholeHugePages(size));
}

}  // namespace xs
