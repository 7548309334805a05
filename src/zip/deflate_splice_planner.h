#pragma once
// The planner of a Deflate splice, shared by the files that make up its steps: choosing the
// middle and compressing the fresh ends (deflate_splice.cpp), and verifying the spliced stream
// (deflate_splice_verify.cpp). Private to the zip layer.

#include <libdeflate.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/failure.h"
#include "zip/deflate_splice.h"
#include "zip/zip_failures.h"

namespace xs {

namespace splice_detail {

// Pieces in which the shifted middle is generated and the verification's output is taken.
inline constexpr std::size_t kPiece = std::size_t{64} << 10;

using Plan = Result<std::optional<DeflateSplice>>;

inline Plan none() { return std::optional<DeflateSplice>(); }

// zlib failing to allocate its state: the only failure of the planning the caller hears of.
inline std::unexpected<Failure> outOfMemory() { return fail(kOutOfMemory); }

inline std::uint32_t crcOf(std::string_view text, std::uint32_t crc = 0) {
  return libdeflate_crc32(crc, text.data(), text.size());
}

inline std::uint32_t crcOf(std::span<const std::string_view> pieces, std::uint32_t crc = 0) {
  for (std::string_view piece : pieces) crc = crcOf(piece, crc);
  return crc;
}

inline std::uint64_t sizeOf(std::span<const std::string_view> pieces) {
  std::uint64_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  return size;
}

inline std::uint32_t crcCombine(std::uint32_t first, std::uint32_t second, std::uint64_t secondSize) {
  return static_cast<std::uint32_t>(crc32_combine(first, second, static_cast<z_off_t>(secondSize)));
}

inline std::span<const unsigned char> asBytes(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// Inflates pieces of the spliced stream against what they must give (deflate_splice_verify.cpp).
class Checker;

}  // namespace splice_detail

// Plans and verifies one splice, one method per step: choose the middle [P, Q), take the
// original texts around it, compress the fresh head and tail, check the spliced stream (at
// the junctions or whole), and check the CRCs.
class SplicePlanner {
 public:
  explicit SplicePlanner(const DeflateSpliceInput& in) : in_(in), blocks_(in.blocks) {}

  // The plan, or none where a step declines.
  splice_detail::Plan plan();

 private:
  // What a step gives: true goes on, false declines the splice; a failure (memory) ends the
  // plan.
  using Go = Result<bool>;

  Go chooseMiddle();
  bool readMiddleHeaders();
  bool chooseJunctions();
  Go takeTexts();
  Go compressHead();
  Go compressTail();
  Go verify();
  Go checkEntering();
  Go checkLeaving();
  Go checkWhole();
  bool middleBitsAreOriginal() const;
  Go checkCrcs();
  bool check(splice_detail::Checker& checker, std::uint64_t from, std::uint64_t to) const;

  std::uint64_t keptSize() const { return in_.keepEnd - in_.keepBegin; }
  std::size_t tailAt(std::uint64_t offset) const {
    return static_cast<std::size_t>(offset - in_.tailOriginalBegin);
  }
  std::string_view tailText(std::uint64_t from, std::uint64_t to) const {
    return in_.tailOriginal.substr(tailAt(from), static_cast<std::size_t>(to - from));
  }

  const DeflateSpliceInput& in_;
  const std::span<const DeflateBlockStart> blocks_;
  std::size_t p_ = 0;  // the middle's first block start, P
  std::size_t q_ = 0;  // the block start it ends at, Q
  std::size_t rejoin_ = 0;  // where the check of the tail starts
  bool storedInMiddle_ = false;
  bool atJunctions_ = false;  // whether only the junctions are decoded again
  std::string_view keptHead_;  // the original text [keepBegin, P)
  std::string_view keptTail_;  // the original text [Q, keepEnd)
  std::uint32_t originalHeadCrc_ = 0;  // the CRC-32 of the original text [0, keepBegin)
  std::uint32_t keptCrc_ = 0;  // the CRC-32 of the kept text as the spliced stream gives it
  DeflateSplice splice_;
};

}  // namespace xs
