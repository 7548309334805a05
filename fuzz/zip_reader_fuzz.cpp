// Fuzz target for the ZIP reader: whatever the input, reading the directory and extracting
// every entry ends in entries or a failure — no crash, no read outside the input, no
// allocation that the input's size can't justify (run with -malloc_limit_mb).

#include <cstddef>
#include <cstdint>
#include <string>

#include "zip/zip_reader.h"

using namespace xs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto entries = readZipDirectory({data, size});
  if (!entries) return 0;
  std::string out;
  for (const ZipEntry& entry : *entries) {
    const bool inside =
        entry.data.empty() ||
        (entry.data.data() >= data && entry.data.data() + entry.data.size() <= data + size);
    if (!inside) __builtin_trap();
    auto extracted = extractZipEntry(entry, out);
    if (extracted && out.size() != entry.uncompressedSize) __builtin_trap();
    if (!extracted && !out.empty()) __builtin_trap();
  }
  return 0;
}
