/*
 * Searches block starts sorted by output offset and keeps no state between calls. The head's end
 * is found by scanning forward past the change, the tail's start by stepping back from the limit.
 * Where no start qualifies, the tail is kept from 0.
 */
#include "zip/splice_keep.h"

#include <algorithm>
#include <iterator>

namespace xs {

namespace {

// The index of the first block start past output offset at.
std::size_t firstAfter(std::span<const DeflateBlockStart> blocks, std::uint64_t at) {
  // Strictly less, so a start exactly at the offset counts as before it.
  auto byOutput = [](std::uint64_t value, const DeflateBlockStart& block) { return value < block.outputOffset; };
  return static_cast<std::size_t>(std::upper_bound(blocks.begin(), blocks.end(), at, byOutput) - blocks.begin());
}

}  // namespace

std::size_t firstStartPast(std::span<const DeflateBlockStart> blocks, std::uint64_t changedEnd) {
  std::size_t p = 0;
  while (p < blocks.size() && blocks[p].outputOffset < changedEnd + kDeflateWindow) ++p;
  return p;
}

std::optional<std::size_t> lastStartAWindowBefore(std::span<const DeflateBlockStart> blocks, std::size_t q) {
  const std::uint64_t end = blocks[q].outputOffset;
  // Offsets are unsigned, so the subtraction below would wrap without this.
  if (end < kDeflateWindow) return std::nullopt;
  const std::size_t after = firstAfter(blocks.first(q + 1), end - kDeflateWindow);
  if (after == 0) return std::nullopt;
  return after - 1;
}

std::optional<std::uint64_t> spliceHeadEnd(std::span<const DeflateBlockStart> blocks,
                                           std::uint64_t changedEnd, std::uint64_t held) {
  for (std::size_t i = firstStartPast(blocks, changedEnd); i < blocks.size(); ++i) {
    const DeflateBlockStart& block = blocks[i];
    // Offsets ascend, so no later start lies within the held text either.
    if (block.outputOffset > held) break;
    if (block.bitOffset % 8 == 0) return block.outputOffset;
  }
  return std::nullopt;
}

// With a 32768-byte window, starts at 0, 40000 and 100000 and limit 120000, the last start is
// 100000, a window before it (67232) leads back to 40000, and the result is 7232.
std::uint64_t spliceTailStart(std::span<const DeflateBlockStart> blocks, std::uint64_t limit) {
  const std::size_t last = firstAfter(blocks, limit);
  if (last == 0) return 0;
  const auto rejoin = lastStartAWindowBefore(blocks, last - 1);
  if (!rejoin) return 0;
  const std::uint64_t from = blocks[*rejoin].outputOffset;
  return from > kDeflateWindow ? from - kDeflateWindow : 0;
}

}  // namespace xs
