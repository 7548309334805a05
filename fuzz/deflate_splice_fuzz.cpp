// Fuzz target for the Deflate splice. The input picks a compressor and its settings, a text
// built from the input's own bytes (copies from earlier text, as in markup, so that Deflate
// finds matches and writes several blocks), the kept range, the new prefix and suffix,
// optionally one flipped bit of the compressed stream, and whether the block list is vouched
// for (only the junctions around the copied middle are then decoded). What must hold:
// - the splice is declined, or
// - it writes exactly the announced number of bytes, which inflate (with another inflater
//   than the splice's own check) to exactly new prefix + kept text + new suffix, with the
//   announced size and CRC; even when the original stream was damaged after its block starts
//   were found, unless the block list was vouched for and the damage lies in the middle's
//   interior, which is then taken from the (here: false) promise of a checked inflate.

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/other_deflaters.h"
#include "zip/deflate_splice.h"

using namespace xs;

namespace {

// Reads the fuzzer's bytes as numbers; zeros once they run out.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint32_t take(std::uint32_t bound) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | (at_ < size_ ? data_[at_++] : 0);
    return bound == 0 ? 0 : v % bound;
  }
  std::string_view rest() const { return {reinterpret_cast<const char*>(data_ + at_), size_ - at_}; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

std::uint32_t crc(std::string_view s) { return libdeflate_crc32(0, s.data(), s.size()); }

void check(bool condition) {
  if (!condition) std::abort();
}

// A text of the given size: pieces of the seed and copies of earlier text, chosen by a
// generator seeded from the input.
std::string makeText(std::string_view seed, std::size_t size, std::uint32_t state) {
  if (seed.empty()) seed = "<row r=\"1\"><c r=\"A1\"><v>42</v></c></row>";
  std::string text;
  text.reserve(size);
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  while (text.size() < size) {
    const std::uint32_t r = next();
    if (text.size() > 64 && r % 4 != 0) {
      const std::size_t distance = 1 + next() % std::min<std::size_t>(text.size(), 40000);
      const std::size_t length = 3 + next() % 200;
      const std::size_t from = text.size() - distance;
      for (std::size_t i = 0; i < length; ++i) text.push_back(text[from + i]);
    } else {
      const std::size_t from = next() % seed.size();
      text.append(seed.substr(from, 1 + next() % 64));
    }
  }
  text.resize(size);
  return text;
}

// A stream by one of the other compressors, which must take the settings given.
std::string taken(std::optional<std::string> stream) {
  check(stream.has_value());
  return std::move(*stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const std::uint32_t compressor = in.take(3);
  const std::uint32_t setting = in.take(1000);
  const std::size_t textSize = 1 + in.take(200000);
  const std::uint32_t textState = in.take(0xFFFFFFFF);
  const std::size_t prefixSize = in.take(3000);
  const std::size_t suffixSize = in.take(3000);
  const std::uint32_t keepBeginAt = in.take(1000), keepEndAt = in.take(1000);
  const std::uint32_t flip = in.take(4) == 0 ? in.take(0xFFFFFFFF) : 0xFFFFFFFF;
  const bool checked = in.take(2) == 1;
  const std::string_view seed = in.rest();

  const std::string text = makeText(seed, textSize, textState);
  std::string stream;
  switch (compressor) {
    case 0: {
      static constexpr int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
      stream = taken(deflatedByZlib(text, static_cast<int>(setting % 10), 1 + static_cast<int>(setting / 10 % 9),
                                    kStrategies[setting / 100 % 5]));
      break;
    }
    case 1:
      stream = taken(deflatedByLibdeflate(text, static_cast<int>(setting % 13)));
      break;
    default:
      // A level that emits many small blocks: zlib with the smallest symbol buffer.
      stream = taken(deflatedByZlib(text, 1 + static_cast<int>(setting % 9), 1, Z_DEFAULT_STRATEGY));
      break;
  }
  const auto recorded = recordedBlockStarts(
      {reinterpret_cast<const unsigned char*>(stream.data()), stream.size()}, text, std::nullopt);
  check(recorded.has_value());
  const std::vector<DeflateBlockStart>& blocks = *recorded;

  // The kept range: its start in the first tenth of the text, its end in the last.
  const std::uint64_t keepBegin = textSize / 10 * keepBeginAt / 1000;
  const std::uint64_t keepEnd = textSize - textSize / 10 * keepEndAt / 1000;
  const std::string prefix = makeText(seed, prefixSize, textState ^ 0x5555);
  const std::string suffix = makeText(seed, suffixSize, textState ^ 0xAAAA);
  // The suffix in two pieces, as the writer hands over an extension list where it is held.
  const std::string_view suffixPieces[] = {std::string_view(suffix).substr(0, suffix.size() / 2),
                                           std::string_view(suffix).substr(suffix.size() / 2)};
  if (flip / 8 < stream.size()) stream[flip / 8] = static_cast<char>(stream[flip / 8] ^ (1 << (flip % 8)));

  const DeflateSpliceInput input{
      .stream = {reinterpret_cast<const unsigned char*>(stream.data()), stream.size()},
      .originalSize = text.size(),
      .originalCrc = crc(text),
      .blocks = blocks,
      .keepBegin = keepBegin,
      .keepEnd = keepEnd,
      .headOriginal = text,
      .tailOriginalBegin = 0,
      .tailOriginal = text,
      .newPrefix = prefix,
      .newSuffix = suffixPieces,
      .blocksChecked = checked};
  const auto plan = planDeflateSplice(input);
  check(plan.has_value());
  if (!plan->has_value()) return 0;
  const DeflateSplice& splice = **plan;
  const auto undecoded = splice.undecodedBits();
  check(checked || !undecoded);
  if (undecoded) {
    // The interior runs between two block starts of the list.
    const auto isStart = [&blocks](std::uint64_t bit) {
      return std::any_of(blocks.begin(), blocks.end(), [bit](const DeflateBlockStart& b) { return b.bitOffset == bit; });
    };
    check(undecoded->begin <= undecoded->end && isStart(undecoded->begin) && isStart(undecoded->end));
    if (flip >= undecoded->begin && flip < undecoded->end) return 0;
  }

  std::string spliced;
  check(bool(splice.writeTo([&spliced](std::span<const unsigned char> piece) -> Status {
    spliced.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    return {};
  })));
  const std::string intended = prefix + text.substr(keepBegin, keepEnd - keepBegin) + suffix;
  check(spliced.size() == splice.compressedSize());
  check(splice.uncompressedSize() == intended.size());
  check(splice.crc32() == crc(intended));
  std::string out(intended.size(), '\0');
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  std::size_t inSize = 0, outSize = 0;
  const auto result = libdeflate_deflate_decompress_ex(d, spliced.data(), spliced.size(), out.data(),
                                                       out.size(), &inSize, &outSize);
  libdeflate_free_decompressor(d);
  check(result == LIBDEFLATE_SUCCESS && inSize == spliced.size() && outSize == intended.size());
  check(out == intended);
  return 0;
}
