#pragma once
// Reading a ZIP archive held in memory: the central directory (zip64 too) and the entries'
// data. Stored and Deflate entries are supported; every entry is CRC-checked on extraction.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/failure.h"

struct libdeflate_decompressor;

namespace xs {

struct ZipEntry {
  std::string name;  // as written in the central directory
  std::uint16_t method = 0;  // 0 stored, 8 Deflate
  std::uint32_t crc32 = 0;
  std::uint64_t uncompressedSize = 0;  // the 64-bit size where set, else the 32-bit one
  // The entry's data as stored in the archive (compressed for Deflate), inside the buffer
  // given to readZipDirectory.
  std::span<const unsigned char> data;
  bool encrypted = false;  // general-purpose flag bit 0; such entries are not extracted
};

// Reads the central directory and locates each entry's data; entries in directory order.
// A buffer that is no ZIP archive fails with "zip: not a valid zip file".
[[nodiscard]] Result<std::vector<ZipEntry>> readZipDirectory(std::span<const unsigned char> archive);

// No Deflate stream yields more than 258 bytes per bit it holds (one length symbol of at
// least one bit copies at most 258 bytes), so a larger declared size can't be true.
inline constexpr std::uint64_t kMaxInflateRatio = 258 * 8;

// An empty entry written as Deflate without any data is taken as empty, not as a truncated
// stream.
inline bool isEmptyDeflate(const ZipEntry& entry) {
  return entry.method == 8 && entry.data.empty() && entry.uncompressedSize == 0;
}

// The checks made before any data is read: the method, the encryption flag, and a declared
// size that the data's length can hold ("zip: not a valid zip file" otherwise).
[[nodiscard]] Status checkEntryExtractable(const ZipEntry& entry);

// A libdeflate decompressor, owned by whoever inflates with it (a worker keeps one for all its
// entries, since each one made costs the page faults of its tables).
struct DecompressorFree {
  void operator()(libdeflate_decompressor* decompressor) const;
};
using Decompressor = std::unique_ptr<libdeflate_decompressor, DecompressorFree>;
// Null without the memory.
[[nodiscard]] Decompressor makeDecompressor();

// Decompresses an entry into out (replacing its content) and checks its size and CRC-32,
// with the caller's decompressor or, without one, a decompressor of its own.
// Output never grows beyond the declared size. Failures: "zip: unsupported compression
// algorithm", "zip: checksum error", or another "zip: ..." line.
[[nodiscard]] Status extractZipEntry(const ZipEntry& entry, std::string& out,
                                     libdeflate_decompressor* decompressor = nullptr);

}  // namespace xs
