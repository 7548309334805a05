#pragma once
// Raw Deflate data and worksheet-like texts of any length, for the tests of the readers that
// inflate entries.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zip/deflate_splice.h"
#include "zip/zip_reader.h"

namespace xs {

// The text as a raw Deflate stream of the given level, written by the project's DeflateWriter.
std::string deflated(std::string_view text, int level = 6);

// The text as other compressors write it: zlib at a level and strategy (0, zlib's default
// strategy, unless given), and libdeflate at a level.
std::string zlibDeflate(std::string_view text, int level, int strategy = 0);
std::string libdeflateDeflate(std::string_view text, int level);

// The text as a raw zlib Deflate stream (level 6) with a block ended after every `every`
// bytes: by Z_BLOCK, or by a sync flush, which adds an empty stored block and leaves the next
// block byte-aligned. A small `every` makes a stream of tiny blocks.
enum class BlockEnd { kBlock, kSyncFlush };
std::string deflatedInBlocks(std::string_view text, std::size_t every, BlockEnd end);

// A raw Deflate stream inflated by libdeflate (another inflater than the project's own),
// expecting exactly size bytes and the stream to end with its last byte.
std::string libdeflateInflate(std::span<const unsigned char> stream, std::size_t size);

// The CRC-32 of a text.
std::uint32_t crcOf(std::string_view text);

// The block starts of a raw Deflate stream of the text, as the streaming inflater records
// them: every one, or thinned to the given spacing.
std::vector<DeflateBlockStart> blockStartsOf(std::span<const unsigned char> stream,
                                             std::string_view text, std::uint64_t spacing = 0);

// Row-like markup cut to exactly the given size (not well formed at its cut).
std::string xmlLikeText(std::size_t size);

// A worksheet text of the given number of rows of one numeric cell each, with cell references.
std::string sampleText(std::size_t rows);

// An entry of the given data (which must outlive it), CRC-32, declared size and method.
ZipEntry entryOf(const std::string& data, std::uint32_t crc, std::uint64_t size,
                 std::uint16_t method = 8);

}  // namespace xs
