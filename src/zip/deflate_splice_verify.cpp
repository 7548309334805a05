// The verification of a planned splice: the spliced stream decoded where it is new (at the
// junctions around the copied middle, or whole) against the texts it must give, and the CRCs.

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "zip/deflate_splice_planner.h"
#include "zip/zip_failures.h"
#include "zip/zlib_stream.h"

namespace xs {

using namespace splice_detail;

namespace splice_detail {

// A stretch of the text a decoder must produce: the given bytes, or only a length whose CRC
// is taken.
struct Expected {
  std::string_view text;
  std::uint64_t size;
  bool exact;
};
Expected exactly(std::string_view text) { return {text, text.size(), true}; }
Expected measured(std::uint64_t size) { return {{}, size, false}; }
// The stretches, then each of the pieces exactly.
std::vector<Expected> thenExactly(std::vector<Expected> stretches, std::span<const std::string_view> pieces) {
  for (std::string_view piece : pieces) stretches.push_back(exactly(piece));
  return stretches;
}

// Inflates pieces of the spliced stream and checks what comes out against the expected
// stretches in order. Without a stop bit the Deflate stream must end exactly at the end of the
// last piece; with one, the decoder must reach a block boundary exactly at that bit of the
// pieces (the stretches all produced by then), and the stream must not end before.
class Checker {
 public:
  explicit Checker(std::vector<Expected> expected, std::optional<std::uint64_t> stopBit = {})
      : expected_(std::move(expected)), crcs_(expected_.size(), 0), stopBit_(stopBit) {
    skipFinished();
  }

  // Starts the decoder as if the dictionary had just been produced, with the given leading
  // bits (fewer than 8) already in its input. false: out of memory.
  bool init(std::string_view dictionary = {}, int primeBits = 0, int primeValue = 0) {
    if (!inflater_.start()) return false;
    if (!dictionary.empty() &&
        inflateSetDictionary(&inflater_.z, reinterpret_cast<const Bytef*>(dictionary.data()),
                             static_cast<uInt>(dictionary.size())) != Z_OK)
      return false;
    primeBits_ = primeBits;
    return primeBits == 0 || inflatePrime(&inflater_.z, primeBits, primeValue) == Z_OK;
  }

  // Inflates the next piece; false at the first disagreement.
  bool feed(std::span<const unsigned char> piece) {
    if (ended_ || stopped_) return piece.empty();
    if (piece.size() > std::numeric_limits<uInt>::max()) return false;
    inflater_.z.next_in = const_cast<Bytef*>(piece.data());
    inflater_.z.avail_in = static_cast<uInt>(piece.size());
    do {
      inflater_.z.next_out = window_.data();
      inflater_.z.avail_out = static_cast<uInt>(window_.size());
      const int status = inflate(&inflater_.z, stopBit_ ? Z_BLOCK : Z_NO_FLUSH);
      if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return false;
      if (!take(std::string_view(reinterpret_cast<const char*>(window_.data()),
                                 window_.size() - inflater_.z.avail_out)))
        return false;
      if (status == Z_STREAM_END) {
        ended_ = true;
        return !stopBit_ && inflater_.z.avail_in == 0;
      }
      if (stopBit_ && (inflater_.z.data_type & 128) != 0) {
        // At a block boundary: the bits read so far, less those zlib holds unused.
        const std::uint64_t at = static_cast<std::uint64_t>(primeBits_) + inflater_.z.total_in * std::uint64_t{8} -
                                 static_cast<unsigned>(inflater_.z.data_type & 7);
        if (at == *stopBit_) {
          stopped_ = true;
          return true;
        }
        if (at > *stopBit_) return false;
      }
      if (status == Z_BUF_ERROR) return inflater_.z.avail_in == 0;
    } while (inflater_.z.avail_in != 0 || inflater_.z.avail_out == 0);
    return true;
  }

  // Whether every stretch was produced and the decoder ended where it must.
  bool complete() const { return next_ == expected_.size() && (stopBit_ ? stopped_ : ended_); }
  // The CRC-32 of the i-th stretch as it came out (taken for the measured ones only).
  std::uint32_t crc(std::size_t i) const { return crcs_[i]; }

 private:
  void skipFinished() {
    while (next_ < expected_.size() && at_ == expected_[next_].size) {
      ++next_;
      at_ = 0;
    }
  }

  bool take(std::string_view out) {
    while (!out.empty()) {
      if (next_ == expected_.size()) return false;
      const Expected& e = expected_[next_];
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), e.size - at_));
      if (e.exact) {
        if (out.substr(0, n) != e.text.substr(static_cast<std::size_t>(at_), n)) return false;
      } else {
        crcs_[next_] = crcOf(out.substr(0, n), crcs_[next_]);
      }
      at_ += n;
      out.remove_prefix(n);
      skipFinished();
    }
    return true;
  }

  std::vector<Expected> expected_;
  std::vector<std::uint32_t> crcs_;
  std::optional<std::uint64_t> stopBit_;
  ZlibStream inflater_{ZlibStream::Direction::kInflate};
  int primeBits_ = 0;
  std::vector<unsigned char> window_ = std::vector<unsigned char>(kPiece);
  std::size_t next_ = 0;   // the stretch being produced
  std::uint64_t at_ = 0;   // bytes of it produced so far
  bool ended_ = false;
  bool stopped_ = false;
};

// The CRC-32 of the original text between two block starts, from the CRCs recorded before
// each: crc(B) = crc(AB) ^ crc(A) advanced over len(B) zero bytes.
std::uint32_t crcBetween(const DeflateBlockStart& from, const DeflateBlockStart& to) {
  return to.crcBefore ^ crcCombine(from.crcBefore, 0, to.outputOffset - from.outputOffset);
}

}  // namespace splice_detail

// Feeds bytes [from, to) of the spliced stream to a checker, as writeTo hands them out. The
// first disagreement stops the feeding; its text is never shown, the plan is declined.
bool SplicePlanner::check(Checker& checker, std::uint64_t from, std::uint64_t to) const {
  const Status fed = splice_.emit(from, to, [&checker](std::span<const unsigned char> piece) -> Status {
    if (!checker.feed(piece)) return fail(zip_failures::kSpliceDisagrees);
    return {};
  });
  return fed && checker.complete();
}

SplicePlanner::Go SplicePlanner::verify() {
  originalHeadCrc_ = crcOf(in_.headOriginal.substr(0, static_cast<std::size_t>(in_.keepBegin)));
  if (!atJunctions_) return checkWhole();
  // A Deflate decoder's whole state at a block start is its bit position and the last 32 KiB
  // of output (distances are valid on both sides: more than 32 KiB came before). The middle
  // holds the original's bits (its very bytes, or shifted ones compared bit for bit); if the
  // spliced stream arrives at the second middle block start with
  // the original's last 32 KiB, it decodes every block from there exactly as the open's
  // CRC-checked inflate did, so only the first middle block (entered from the new head) and
  // the blocks from the tail check's start (leaving into the new tail) are decoded again.
  splice_.undecoded_ = DeflateSplice::BitRange{blocks_[p_ + 1].bitOffset, blocks_[rejoin_].bitOffset};
  if (!middleBitsAreOriginal()) return false;
  const Go entered = checkEntering();
  if (!entered || !*entered) return entered;
  return checkLeaving();
}

// Whether the whole bytes of the middle, as the spliced stream gives them, hold the original's
// bits from P on: each byte taken from the original stream anew, from its own bit offset.
// Copied unshifted, they are the original's bytes.
bool SplicePlanner::middleBitsAreOriginal() const {
  if (splice_.middleBegin_ % 8 == 0) return true;
  const std::uint64_t from = splice_.head_.size(), to = from + splice_.middleBits_ / 8;
  std::uint64_t at = from;
  const Status compared = splice_.emit(from, to, [&](std::span<const unsigned char> piece) -> Status {
    for (const unsigned char byte : piece) {
      const std::uint64_t bit = splice_.middleBegin_ + (at - from) * 8;
      const std::size_t index = static_cast<std::size_t>(bit / 8);
      const unsigned pair = in_.stream[index] | (unsigned{in_.stream[index + 1]} << 8);
      if (byte != static_cast<unsigned char>(pair >> (bit % 8))) return fail(zip_failures::kMiddleMoved);
      ++at;
    }
    return {};
  });
  return compared && at == to;
}

// The head and the first middle block: the new prefix, the original text up to P, then the
// first block's text (its CRC from those recorded at P and at the next block start), ending
// at that block start and not the stream's last block.
SplicePlanner::Go SplicePlanner::checkEntering() {
  const DeflateBlockStart& head = blocks_[p_];
  const DeflateBlockStart& second = blocks_[p_ + 1];
  const std::uint64_t headBits = splice_.head_.size() * std::uint64_t{8};
  const std::uint64_t secondBit = headBits + (second.bitOffset - head.bitOffset);
  Checker entering({exactly(in_.newPrefix), exactly(keptHead_), measured(second.outputOffset - head.outputOffset)},
                   secondBit);
  if (!entering.init()) return outOfMemory();
  if (!check(entering, 0, (secondBit + 7) / 8) || entering.crc(2) != crcBetween(head, second)) return false;
  // The CRC recorded at P belongs to the held head text.
  return crcOf(keptHead_, originalHeadCrc_) == head.crcBefore;
}

// The last middle blocks and the tail, from the original's state at the tail check's start:
// that start lies inside a byte of the middle, whose bits before it are left out. The held
// text from there to Q is checked against the CRCs recorded at both ends; the decoder must
// produce it, then the rest of the kept text and the new suffix, and end with the stream. All
// the new tail refers back to is thus checked text, whatever the dictionary the decoder
// started with.
SplicePlanner::Go SplicePlanner::checkLeaving() {
  const DeflateBlockStart& head = blocks_[p_];
  const DeflateBlockStart& tail = blocks_[q_];
  const DeflateBlockStart& last = blocks_[rejoin_];
  const std::uint64_t headBits = splice_.head_.size() * std::uint64_t{8};
  const std::uint64_t lastBit = headBits + (last.bitOffset - head.bitOffset);
  const std::uint64_t lastByte = lastBit / 8;
  const int skipped = static_cast<int>(lastBit % 8);
  unsigned char first = 0;
  if (skipped > 0) {
    const Status got = splice_.emit(lastByte, lastByte + 1, [&first](std::span<const unsigned char> b) -> Status {
      first = b[0];
      return {};
    });
    if (!got) return false;
  }
  if (crcCombine(last.crcBefore, crcOf(tailText(last.outputOffset, tail.outputOffset)),
                 tail.outputOffset - last.outputOffset) != tail.crcBefore)
    return false;
  Checker leaving(thenExactly({exactly(tailText(last.outputOffset, in_.keepEnd))}, in_.newSuffix));
  if (!leaving.init(tailText(last.outputOffset - kDeflateWindow, last.outputOffset), skipped > 0 ? 8 - skipped : 0,
                    first >> skipped))
    return outOfMemory();
  if (!check(leaving, skipped > 0 ? lastByte + 1 : lastByte, splice_.compressedSize_)) return false;
  // crc(kept) = crc(original up to the kept end) ^ crc(original up to the kept start)
  // advanced over the kept size.
  keptCrc_ = crcCombine(tail.crcBefore, crcOf(keptTail_), keptTail_.size()) ^
             crcCombine(originalHeadCrc_, 0, keptSize());
  return true;
}

// The whole spliced stream, inflated.
SplicePlanner::Go SplicePlanner::checkWhole() {
  Checker whole(thenExactly({exactly(in_.newPrefix), measured(keptSize())}, in_.newSuffix));
  if (!whole.init()) return outOfMemory();
  if (!check(whole, 0, splice_.compressedSize_)) return false;
  keptCrc_ = whole.crc(1);
  return true;
}

// The kept bytes must be the original ones: with the original head and tail they give the
// original's CRC. Then the spliced stream's own CRC.
SplicePlanner::Go SplicePlanner::checkCrcs() {
  const std::uint32_t originalTailCrc = crcOf(in_.tailOriginal.substr(tailAt(in_.keepEnd)));
  const std::uint32_t recomputed = crcCombine(crcCombine(originalHeadCrc_, keptCrc_, keptSize()), originalTailCrc,
                                              in_.originalSize - in_.keepEnd);
  if (recomputed != in_.originalCrc) return false;
  splice_.crc_ = crcCombine(crcCombine(crcOf(in_.newPrefix), keptCrc_, keptSize()), crcOf(in_.newSuffix),
                            sizeOf(in_.newSuffix));
  return true;
}

}  // namespace xs
