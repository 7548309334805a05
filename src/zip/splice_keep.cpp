#include "zip/splice_keep.h"

#include <algorithm>
#include <iterator>

namespace xs {

std::optional<std::uint64_t> spliceHeadEnd(std::span<const DeflateBlockStart> blocks,
                                           std::uint64_t changedEnd, std::uint64_t held) {
  const std::uint64_t from = changedEnd + kDeflateWindow;
  for (const auto& block : blocks) {
    if (block.outputOffset >= from && block.bitOffset % 8 == 0 && block.outputOffset <= held) {
      return block.outputOffset;
    }
    if (block.outputOffset > held) break;
  }
  return std::nullopt;
}

std::uint64_t spliceTailStart(std::span<const DeflateBlockStart> blocks, std::uint64_t limit) {
  auto byOutput = [](std::uint64_t at, const DeflateBlockStart& block) { return at < block.outputOffset; };
  const auto last = std::upper_bound(blocks.begin(), blocks.end(), limit, byOutput);
  if (last == blocks.begin()) return 0;
  const std::uint64_t q = std::prev(last)->outputOffset;
  if (q < kDeflateWindow) return 0;
  const auto rejoin = std::upper_bound(blocks.begin(), last, q - kDeflateWindow, byOutput);
  if (rejoin == blocks.begin()) return 0;
  const std::uint64_t from = std::prev(rejoin)->outputOffset;
  return from > kDeflateWindow ? from - kDeflateWindow : 0;
}

}  // namespace xs
