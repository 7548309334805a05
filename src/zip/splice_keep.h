#pragma once
// What a reader must keep of a Deflate entry's text while it streams, so that the entry can
// later be spliced (see deflate_splice.h): the rules that decide the kept head's end and the
// kept tail's start from the block starts recorded so far.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "zip/deflate_splice.h"

namespace xs {

// The two rules the splice rests on, as indices into the block starts (sorted by output), used
// by the reader deciding what to keep and by the splice's planner alike:
// the first block start at least kDeflateWindow after changedEnd (a back-reference after it
// can't reach the changed bytes), or blocks.size() where there is none;
[[nodiscard]] std::size_t firstStartPast(std::span<const DeflateBlockStart> blocks, std::uint64_t changedEnd);
// the last block start at or before blocks[q] lying at least kDeflateWindow of text before it
// (where a decoder started with the window before it as its dictionary reaches blocks[q] in the
// original's state), or nullopt where there is none.
[[nodiscard]] std::optional<std::size_t> lastStartAWindowBefore(std::span<const DeflateBlockStart> blocks,
                                                                std::size_t q);

// Where the kept head may end: the first byte-aligned block start at least kDeflateWindow
// after changedEnd (a back-reference after it can't reach the changed bytes, and the middle
// copied from there needs no shift), once it lies within the held text [0, held); nullopt
// while there is none.
[[nodiscard]] std::optional<std::uint64_t> spliceHeadEnd(std::span<const DeflateBlockStart> blocks,
                                                         std::uint64_t changedEnd, std::uint64_t held);

// Where the kept tail must begin, for the text up to limit seen so far: kDeflateWindow before
// the last block start lying at least kDeflateWindow before the last one at or before the
// limit (where the splice's check of the tail junction starts decoding, with the window
// before it as its dictionary). The limit only grows as text arrives, and so does the start.
[[nodiscard]] std::uint64_t spliceTailStart(std::span<const DeflateBlockStart> blocks, std::uint64_t limit);

}  // namespace xs
