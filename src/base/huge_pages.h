#pragma once
// Large buffers (the workbook file, a decompressed worksheet, its new text, its compressed
// form) are written once from start to end right after they are allocated, and every page is
// faulted in on first touch. On virtual machines a fault can cost tens of microseconds, which
// made page faults the largest single cost of a run on a big worksheet. Backing such a
// buffer with transparent huge pages cuts the number of faults 512-fold.

#include <cstddef>

namespace xs {

// Advises the kernel to back the still untouched buffer with huge pages where it covers
// whole 2 MiB pages; small buffers are left alone. Only advice: nothing fails.
void adviseHugePages(void* data, std::size_t size);

}  // namespace xs
