#pragma once
// Rewriting both ends of a raw Deflate stream while keeping its middle's compressed bits.
//
// A worksheet gains attributes in its root start tag and a new extension list near its end;
// everything between is the same bytes. The spliced stream is a fresh head (the new prefix
// and the original bytes up to a block start P at least 32 KiB past the kept range's start,
// so no back-reference after P reaches what changed), the original blocks [P, Q) copied
// shifted onto a byte boundary, and a fresh tail (the original bytes from Q on and the new
// suffix) compressed with the 32 KiB before Q as its dictionary. The result is verified before
// it is offered: by decoding its new bits and the junctions around the copied middle where the
// block starts come from a checked inflate of the same stream, else by inflating all of it.
// Whenever the splice is not possible or not certain the plan is empty and the caller
// compresses the whole text instead.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/failure.h"

namespace xs {

// How far back a Deflate back-reference can reach: the window of every Deflate stream.
inline constexpr std::uint64_t kDeflateWindow = 32768;

// The header of the Deflate block whose first bit is bitOffset (bit 0 is the least significant
// bit of byte 0): three bits, least significant first, the final flag and then the two bits of
// the type. Bits past the stream read as 1: no block there reads as stored.
struct DeflateBlockHeader {
  enum Type : unsigned { kStored = 0, kFixed = 1, kDynamic = 2, kReserved = 3 };
  bool final;
  Type type;
};
DeflateBlockHeader deflateBlockHeaderAt(std::span<const unsigned char> stream, std::uint64_t bitOffset);

// Where a Deflate block starts: its first header bit in the compressed stream (bit 0 is the
// least significant bit of byte 0), the number of output bytes before it, whether it is a
// stored block, and the CRC-32 of the output before it (0 where it was not recorded). A list
// may leave block starts out (see EntryInflater): storedAfter then tells whether a stored
// block may start after this one and before the next start listed (it is set, too, where the
// blocks there were not looked at).
struct DeflateBlockStart {
  std::uint64_t bitOffset;
  std::uint64_t outputOffset;
  bool stored;
  std::uint32_t crcBefore = 0;
  bool storedAfter = false;
};

struct DeflateSpliceInput {
  std::span<const unsigned char> stream;  // the entry's original raw Deflate data
  std::uint64_t originalSize;             // its inflated size
  std::uint32_t originalCrc;              // the CRC-32 of its inflated bytes
  std::span<const DeflateBlockStart> blocks;  // block starts in order, the first at {0, 0}
  std::uint64_t keepBegin, keepEnd;           // the original output [keepBegin, keepEnd) is kept
  std::string_view headOriginal;              // original output [0, headOriginal.size())
  std::uint64_t tailOriginalBegin;            // original output [tailOriginalBegin, originalSize)
  std::string_view tailOriginal;
  std::string_view newPrefix;  // replaces original [0, keepBegin)
  // Replaces original [keepEnd, originalSize): these pieces in order, which need not be one
  // text (a long extension list is handed over where it is held).
  std::span<const std::string_view> newSuffix;
  // Set when the block starts, crcBefore included, were recorded by an inflate of this very
  // stream whose whole output was checked against originalCrc: the middle's interior is then
  // not decoded again. Block lists made any other way must leave it unset.
  bool blocksChecked = false;
};

// A verified spliced stream. It refers to the input's stream, which must outlive it.
class DeflateSplice {
 public:
  using Sink = std::function<Status(std::span<const unsigned char>)>;

  [[nodiscard]] std::uint32_t crc32() const { return crc_; }
  [[nodiscard]] std::uint64_t uncompressedSize() const { return uncompressedSize_; }
  [[nodiscard]] std::uint64_t compressedSize() const { return compressedSize_; }
  // The number of compressed bytes taken over from the original stream.
  [[nodiscard]] std::uint64_t copiedSize() const { return (middleBits_ + 7) / 8; }

  // The original stream's bits [begin, end) that were copied without being decoded again
  // (the checked inflate decoded them; empty when the two junction checks cover the whole
  // middle); nullopt where the whole spliced stream was inflated.
  struct BitRange {
    std::uint64_t begin, end;
  };
  [[nodiscard]] std::optional<BitRange> undecodedBits() const { return undecoded_; }

  // Hands the spliced stream to the sink in pieces of bounded size, in order.
  [[nodiscard]] Status writeTo(const Sink& sink) const;

 private:
  friend class SplicePlanner;  // plans and verifies it for planDeflateSplice

  // Hands bytes [from, to) of the spliced stream to the sink, as writeTo does the whole.
  [[nodiscard]] Status emit(std::uint64_t from, std::uint64_t to, const Sink& sink) const;

  std::span<const unsigned char> stream_;
  std::string head_;            // the fresh head, ending byte aligned
  std::uint64_t middleBegin_ = 0;  // bit offset of P in the original stream
  std::uint64_t middleBits_ = 0;   // Q - P in bits
  std::string tail_;            // the fresh tail; its first bits complete the middle's last byte
  std::uint32_t crc_ = 0;
  std::uint64_t uncompressedSize_ = 0;
  std::uint64_t compressedSize_ = 0;
  std::optional<BitRange> undecoded_;
};

// Plans and verifies the splice. nullopt when it can't be done here (a stored entry's data is
// not Deflate; a single block; no block start far enough from both ends; head or tail text not
// reaching far enough; the verification disagreeing): the caller then compresses the text
// itself. A failure only for what the caller must hear about (e.g. memory).
[[nodiscard]] Result<std::optional<DeflateSplice>> planDeflateSplice(const DeflateSpliceInput& input);

}  // namespace xs
