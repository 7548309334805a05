/*
 * Compresses a text to raw Deflate with one of several compressors, and inflates or indexes such
 * streams again. Everything stays in memory: text goes in as a view, and results come back by
 * value. Checks are GoogleTest expectations, which record a failure without ending the test; where
 * a helper got no result to return, the caller receives an empty one.
 */
#include "support/deflate_samples.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>

#include "support/other_deflaters.h"
#include "zip/deflate_stream.h"

namespace xs {

std::string deflated(std::string_view text, int level) {
  std::string out;
  auto writer = DeflateWriter::open(
      [&](std::span<const unsigned char> piece) -> Status {
        out.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        return {};
      },
      level);
  EXPECT_TRUE(writer);
  EXPECT_TRUE(writer->write(text));
  EXPECT_TRUE(writer->finish());
  return out;
}

std::string zlibDeflate(std::string_view text, int level, int strategy) {
  // The 8 is the memory level, the same as the default of deflatedByZlib, given here only because
  // strategy comes after it.
  auto out = deflatedByZlib(text, level, 8, strategy);
  EXPECT_TRUE(out) << "zlib refused level " << level << ", strategy " << strategy;
  return out.value_or(std::string());
}

std::string libdeflateDeflate(std::string_view text, int level) {
  auto out = deflatedByLibdeflate(text, level);
  EXPECT_TRUE(out) << "libdeflate refused level " << level;
  return out.value_or(std::string());
}

std::string deflatedInBlocks(std::string_view text, std::size_t every, BlockEnd end) {
  // Window bits of -15 select raw Deflate with a 32 KiB window, without zlib header or trailer.
  // every must be at least 1, since at advances by it.
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out;
  std::string chunk(64 << 10, '\0');
  for (std::size_t at = 0; at < text.size() || z.avail_in > 0;) {
    const std::size_t n = std::min(every, text.size() - at);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + at));
    z.avail_in = static_cast<uInt>(n);
    at += n;
    // Only the last piece gets Z_FINISH. Ten bytes with every = 4 go in as 4, 4 and 2: the first
    // two end as end asks, the third closes the stream.
    const int flush = at == text.size() ? Z_FINISH : end == BlockEnd::kSyncFlush ? Z_SYNC_FLUSH : Z_BLOCK;
    // A completely filled chunk may mean that more output is pending, so deflate is called again
    // with the same flush until it leaves room.
    do {
      z.next_out = reinterpret_cast<Bytef*>(chunk.data());
      z.avail_out = static_cast<uInt>(chunk.size());
      deflate(&z, flush);
      out.append(chunk.data(), chunk.size() - z.avail_out);
    } while (z.avail_out == 0);
    if (flush == Z_FINISH) break;
  }
  deflateEnd(&z);
  return out;
}

std::string libdeflateInflate(std::span<const unsigned char> stream, std::size_t size) {
  std::string out(size, '\0');
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  std::size_t inSize = 0;
  // Given a null pointer for the output size, libdeflate succeeds only if the stream fills out
  // exactly; a shorter result is an error too.
  const auto result = libdeflate_deflate_decompress_ex(d, stream.data(), stream.size(), out.data(),
                                                       out.size(), &inSize, nullptr);
  libdeflate_free_decompressor(d);
  EXPECT_EQ(result, LIBDEFLATE_SUCCESS);
  EXPECT_EQ(inSize, stream.size()) << "the stream must end with its last byte";
  return out;
}

std::uint32_t crcOf(std::string_view text) { return libdeflate_crc32(0, text.data(), text.size()); }

std::vector<DeflateBlockStart> blockStartsOf(std::span<const unsigned char> stream,
                                             std::string_view text, std::uint64_t spacing) {
  auto blocks = recordedBlockStarts(stream, text, spacing);
  EXPECT_TRUE(blocks) << "the stream does not inflate to the text";
  return blocks.value_or(std::vector<DeflateBlockStart>());
}

std::string xmlLikeText(std::size_t size) {
  std::string text;
  // Whole rows are added until the size is reached or passed; the cut comes afterwards.
  for (std::size_t row = 1; text.size() < size; ++row) {
    text += "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row) + "\"><v>" +
            std::to_string(row * 7919 % 10007) + "</v></c></row>";
  }
  text.resize(size);
  return text;
}

std::string sampleText(std::size_t rows) {
  std::string text = "<?xml version=\"1.0\"?><worksheet><sheetData>";
  for (std::size_t r = 1; r <= rows; ++r) {
    // The values vary but are the same in each run: row 1 holds 7919, row 2 holds 15838 % 10007 =
    // 5831.
    text += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
            std::to_string(r * 7919 % 10007) + "</v></c></row>";
  }
  return text + "</sheetData></worksheet>";
}

ZipEntry entryOf(const std::string& data, std::uint32_t crc, std::uint64_t size,
                 std::uint16_t method) {
  ZipEntry entry;
  entry.name = "e";
  entry.method = method;
  entry.crc32 = crc;
  entry.uncompressedSize = size;
  entry.data = {reinterpret_cast<const unsigned char*>(data.data()), data.size()};
  return entry;
}

}  // namespace xs
