#pragma once
// Raw Deflate streams as other compressors than the project's own write them (zlib at any
// level, memory level and strategy; libdeflate at any level), and the block starts the
// streaming inflater records in one. Header-only and free of the test framework: the fuzz
// target of the splice uses them too. nullopt: the compressor refused its settings, or the
// stream did not inflate to the text.

#include <libdeflate.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zip/deflate_splice.h"
#include "zip/inflate_stream.h"
#include "zip/zip_reader.h"

namespace xs {

inline std::optional<std::string> deflatedByZlib(std::string_view text, int level, int memLevel = 8,
                                                 int strategy = Z_DEFAULT_STRATEGY) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, memLevel, strategy) != Z_OK) return std::nullopt;
  // deflateBound is not always enough with small memory levels: grow until the end.
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(out.data() + z.total_out);
    z.avail_out = static_cast<uInt>(out.size() - z.total_out);
    const int status = deflate(&z, Z_FINISH);
    if (status == Z_STREAM_END) break;
    if (status != Z_OK && status != Z_BUF_ERROR) {
      deflateEnd(&z);
      return std::nullopt;
    }
    out.resize(out.size() * 2);
  }
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline std::optional<std::string> deflatedByLibdeflate(std::string_view text, int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  if (c == nullptr) return std::nullopt;
  std::string out(libdeflate_deflate_compress_bound(c, text.size()), '\0');
  out.resize(libdeflate_deflate_compress(c, text.data(), text.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

// The block starts of a raw Deflate stream of the text, as the streaming inflater records
// them for an entry holding it: spacing as EntryInflater::open takes it (0: every one; nullopt:
// as for any entry of the text's size).
inline std::optional<std::vector<DeflateBlockStart>> recordedBlockStarts(
    std::span<const unsigned char> stream, std::string_view text,
    std::optional<std::uint64_t> spacing) {
  ZipEntry entry;
  entry.method = 8;
  entry.crc32 = static_cast<std::uint32_t>(libdeflate_crc32(0, text.data(), text.size()));
  entry.uncompressedSize = text.size();
  entry.data = stream;
  auto inflater = EntryInflater::open(entry, true, spacing);
  if (!inflater) return std::nullopt;
  std::vector<unsigned char> window(1 << 16);
  for (;;) {
    auto read = inflater->read(window);
    if (!read) return std::nullopt;
    if (*read < window.size()) break;
  }
  if (!inflater->finished()) return std::nullopt;
  return inflater->takeBlocks();
}

}  // namespace xs
