#include "zip/deflate_splice.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "zip/zlib_stream.h"
#include "zip/zip_failures.h"

namespace xs {

namespace {

// Pieces in which the shifted middle is generated and the verification's output is taken.
constexpr std::size_t kPiece = std::size_t{64} << 10;

using Plan = Result<std::optional<DeflateSplice>>;

Plan none() { return std::optional<DeflateSplice>(); }

// zlib failing to allocate its state: the only failure of the planning the caller hears of.
std::unexpected<Failure> outOfMemory() { return fail(zip_failures::kNoMemoryToCompress); }

std::uint32_t crcOf(std::string_view text, std::uint32_t crc = 0) {
  return libdeflate_crc32(crc, text.data(), text.size());
}

std::uint32_t crcCombine(std::uint32_t first, std::uint32_t second, std::uint64_t secondSize) {
  return static_cast<std::uint32_t>(crc32_combine(first, second, static_cast<z_off_t>(secondSize)));
}

// Bit i of the stream, bit 0 being the least significant bit of byte 0.
unsigned bitAt(std::span<const unsigned char> stream, std::uint64_t i) {
  return (stream[i / 8] >> (i % 8)) & 1u;
}

// The bits [begin, end) of the original stream, shifted so that begin lands on bit 0 of the
// first byte: only the whole bytes, (end - begin) / 8 of them. The bits past the last whole
// byte go into the tail.
class ShiftedBits {
 public:
  ShiftedBits(std::span<const unsigned char> stream, std::uint64_t begin, std::uint64_t end)
      : stream_(stream), first_(begin / 8), shift_(begin % 8), size_((end - begin) / 8) {}

  std::uint64_t size() const { return size_; }
  // Whether the bits are moved at all; unshifted, the bytes are the original's own.
  bool shifted() const { return shift_ != 0; }
  std::span<const unsigned char> bytes(std::uint64_t at, std::size_t n) const {
    return stream_.subspan(static_cast<std::size_t>(first_ + at), n);
  }

  // Writes bytes [at, at + out.size()) of the shifted middle into out.
  void get(std::uint64_t at, std::span<unsigned char> out) const {
    const unsigned char* in = stream_.data() + first_ + at;
    if (shift_ == 0) {
      std::memcpy(out.data(), in, out.size());
      return;
    }
    // Bits of the byte after a whole byte are needed only for the shifted ones; that byte
    // lies before the end bit, so inside the stream.
    const unsigned low = shift_, high = 8 - shift_;
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = static_cast<unsigned char>((in[i] >> low) | (in[i + 1] << high));
  }

 private:
  std::span<const unsigned char> stream_;
  std::uint64_t first_;
  unsigned shift_;
  std::uint64_t size_;
};

// Compresses the pieces in order into out, ending with flush (Z_SYNC_FLUSH or Z_FINISH).
bool compressInto(ZlibStream& d, std::initializer_list<std::string_view> pieces, int flush,
                  std::string& out) {
  std::vector<unsigned char> buffer(kPiece);
  auto append = [&](std::span<const unsigned char> made) {
    out.append(reinterpret_cast<const char*>(made.data()), made.size());
    return true;
  };
  const std::string_view* last = pieces.end() - 1;
  for (const std::string_view* piece = pieces.begin(); piece != pieces.end(); ++piece) {
    if (!d.compress(*piece, piece == last ? flush : Z_NO_FLUSH, buffer, append)) return false;
  }
  return true;
}

// The checks of the inputs the plan relies on; false means the splice is not attempted.
bool consistent(const DeflateSpliceInput& in) {
  if (in.keepBegin > in.keepEnd || in.keepEnd > in.originalSize) return false;
  if (in.headOriginal.size() > in.originalSize) return false;
  if (in.tailOriginalBegin > in.originalSize ||
      in.tailOriginal.size() != in.originalSize - in.tailOriginalBegin)
    return false;
  if (in.blocks.size() < 2 || in.blocks[0].bitOffset != 0 || in.blocks[0].outputOffset != 0)
    return false;
  const std::uint64_t bits = std::uint64_t{in.stream.size()} * 8;
  for (std::size_t i = 0; i < in.blocks.size(); ++i) {
    const DeflateBlockStart& b = in.blocks[i];
    // A block header is at least three bits.
    if (b.bitOffset + 3 > bits || b.outputOffset > in.originalSize) return false;
    if (i > 0 && (b.bitOffset <= in.blocks[i - 1].bitOffset ||
                  b.outputOffset < in.blocks[i - 1].outputOffset))
      return false;
  }
  return true;
}

// A stretch of the text a decoder must produce: the given bytes, or only a length whose CRC
// is taken.
struct Expected {
  std::string_view text;
  std::uint64_t size;
  bool exact;
};
Expected exactly(std::string_view text) { return {text, text.size(), true}; }
Expected measured(std::uint64_t size) { return {{}, size, false}; }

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

std::span<const unsigned char> asBytes(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

}  // namespace

// Plans and verifies one splice, one method per step: choose the middle [P, Q), take the
// original texts around it, compress the fresh head and tail, check the spliced stream (at
// the junctions or whole), and check the CRCs.
class SplicePlanner {
 public:
  explicit SplicePlanner(const DeflateSpliceInput& in) : in_(in), blocks_(in.blocks) {}

  Plan plan() {
    if (!consistent(in_)) return none();
    using Step = Go (SplicePlanner::*)();
    for (Step step : {&SplicePlanner::chooseMiddle, &SplicePlanner::takeTexts, &SplicePlanner::compressHead,
                      &SplicePlanner::compressTail, &SplicePlanner::verify, &SplicePlanner::checkCrcs}) {
      const Go went = (this->*step)();
      if (!went) return std::unexpected(went.error());
      if (!*went) return none();
    }
    return std::optional<DeflateSplice>(std::move(splice_));
  }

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
  bool check(Checker& checker, std::uint64_t from, std::uint64_t to) const;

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

// P: the first block start far enough past the changed start; Q: the last one not past the
// changed end.
SplicePlanner::Go SplicePlanner::chooseMiddle() {
  std::size_t p = 0;
  while (p < blocks_.size() && blocks_[p].outputOffset < in_.keepBegin + kDeflateWindow) ++p;
  std::size_t q = blocks_.size();
  while (q > 0 && blocks_[q - 1].outputOffset > in_.keepEnd) --q;
  if (q == 0 || p >= q - 1) return false;
  p_ = p;
  q_ = q - 1;
  return readMiddleHeaders() && chooseJunctions();
}

// Each middle block's header, read from the stream itself: none may be the last block, and a
// stored block pins the shift to zero, since its padding to a byte boundary depends on where
// it starts.
bool SplicePlanner::readMiddleHeaders() {
  for (std::size_t i = p_; i < q_; ++i) {
    const std::uint64_t at = blocks_[i].bitOffset;
    if (bitAt(in_.stream, at) != 0) return false;
    const unsigned type = bitAt(in_.stream, at + 1) | (bitAt(in_.stream, at + 2) << 1);
    if (type == 3 || (type == 0) != blocks_[i].stored) return false;
    // A stored block left out of the list counts as much as a listed one.
    storedInMiddle_ = storedInMiddle_ || type == 0 || blocks_[i].storedAfter;
  }
  return true;
}

// Whether only the junctions are checked, and where P moves for that (or for a stored block).
bool SplicePlanner::chooseJunctions() {
  // The first byte-aligned block start from P on: a middle copied from there keeps its bytes.
  std::size_t aligned = p_;
  while (aligned < q_ && blocks_[aligned].bitOffset % 8 != 0) ++aligned;
  // Where the check of the tail starts: the last middle block start 32 KiB of text or more
  // before Q, so that all the new tail can refer back to is text that check decodes itself.
  std::size_t rejoin = q_;
  while (rejoin > p_ && blocks_[q_].outputOffset - blocks_[rejoin].outputOffset < kDeflateWindow) --rejoin;
  rejoin_ = rejoin;
  // Checking only the junctions needs block starts from a checked inflate, a middle block
  // between the two checks' starts (else checking both is inflating it all), and the original
  // text 32 KiB before the tail check's start; and a middle whose bits are the original's. The
  // middle copied from the aligned start keeps its bytes. The head is compressed afresh up to
  // that start, at about ten times the cost per byte of inflating: unless a stored block puts
  // P there anyway, one more than a sixteenth of the text past P would cost more than it
  // saves, and it must lie in the held head. Where it can't be used and no stored block pins
  // the shift (its padding depends on where it starts), the middle is copied from P shifted,
  // and its bits are compared with the original's instead (see verify).
  const bool junctionsUsable = in_.blocksChecked && rejoin < q_ &&
                               in_.tailOriginalBegin + kDeflateWindow <= blocks_[rejoin].outputOffset;
  const bool alignedUsable =
      rejoin > aligned && blocks_[aligned].outputOffset <= in_.headOriginal.size() &&
      (storedInMiddle_ || blocks_[aligned].outputOffset - blocks_[p_].outputOffset <= in_.originalSize / 16);
  atJunctions_ = junctionsUsable && (alignedUsable || (!storedInMiddle_ && rejoin > p_));
  if (storedInMiddle_ || (atJunctions_ && alignedUsable)) {
    if (aligned >= q_) return false;
    p_ = aligned;
  }
  return true;
}

// The original texts the fresh head and tail are made of, and the copied middle's bits.
SplicePlanner::Go SplicePlanner::takeTexts() {
  const DeflateBlockStart& head = blocks_[p_];
  const DeflateBlockStart& tail = blocks_[q_];
  if (in_.headOriginal.size() < head.outputOffset) return false;
  if (in_.tailOriginalBegin + kDeflateWindow > tail.outputOffset) return false;
  keptHead_ = in_.headOriginal.substr(static_cast<std::size_t>(in_.keepBegin),
                                      static_cast<std::size_t>(head.outputOffset - in_.keepBegin));
  keptTail_ = tailText(tail.outputOffset, in_.keepEnd);
  splice_.stream_ = in_.stream;
  splice_.middleBegin_ = head.bitOffset;
  splice_.middleBits_ = tail.bitOffset - head.bitOffset;
  return true;
}

// The new prefix and the original text up to P, ending byte aligned.
SplicePlanner::Go SplicePlanner::compressHead() {
  ZlibStream d(ZlibStream::Direction::kDeflate);
  if (!d.start()) return outOfMemory();
  if (!compressInto(d, {in_.newPrefix, keptHead_}, Z_SYNC_FLUSH, splice_.head_)) return false;
  unsigned pendingBytes = 0;
  int pendingBits = 0;
  return deflatePending(&d.z, &pendingBytes, &pendingBits) == Z_OK && pendingBytes == 0 && pendingBits == 0;
}

// The original text from Q on and the new suffix, with the 32 KiB before Q as the dictionary;
// then the spliced stream's sizes.
SplicePlanner::Go SplicePlanner::compressTail() {
  const DeflateBlockStart& tail = blocks_[q_];
  const std::string_view dictionary = tailText(tail.outputOffset - kDeflateWindow, tail.outputOffset);
  ZlibStream d(ZlibStream::Direction::kDeflate);
  if (!d.start()) return outOfMemory();
  if (deflateSetDictionary(&d.z, reinterpret_cast<const Bytef*>(dictionary.data()),
                           static_cast<uInt>(dictionary.size())) != Z_OK)
    return false;
  // The middle's bits past its last whole byte start the tail.
  const int leftover = static_cast<int>(splice_.middleBits_ % 8);
  int value = 0;
  for (int i = 0; i < leftover; ++i)
    value |= static_cast<int>(bitAt(in_.stream, tail.bitOffset - leftover + i)) << i;
  if (leftover > 0 && deflatePrime(&d.z, leftover, value) != Z_OK) return false;
  if (!compressInto(d, {keptTail_, in_.newSuffix}, Z_FINISH, splice_.tail_)) return false;

  splice_.uncompressedSize_ = in_.newPrefix.size() + keptSize() + in_.newSuffix.size();
  splice_.compressedSize_ = splice_.head_.size() + splice_.middleBits_ / 8 + splice_.tail_.size();
  return true;
}

// Feeds bytes [from, to) of the spliced stream to a checker, as writeTo hands them out. The
// first disagreement stops the feeding; its text is never shown, the plan is declined.
bool SplicePlanner::check(Checker& checker, std::uint64_t from, std::uint64_t to) const {
  const Status fed = splice_.emit(from, to, [&checker](std::span<const unsigned char> piece) -> Status {
    if (!checker.feed(piece)) return fail("zip: the spliced stream disagrees with the intended text");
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
      if (byte != static_cast<unsigned char>(pair >> (bit % 8))) return fail("zip: the middle moved");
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
  Checker leaving({exactly(tailText(last.outputOffset, in_.keepEnd)), exactly(in_.newSuffix)});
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
  Checker whole({exactly(in_.newPrefix), measured(keptSize()), exactly(in_.newSuffix)});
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
                            in_.newSuffix.size());
  return true;
}

Result<std::optional<DeflateSplice>> planDeflateSplice(const DeflateSpliceInput& in) {
  return SplicePlanner(in).plan();
}

Status DeflateSplice::writeTo(const Sink& sink) const { return emit(0, compressedSize_, sink); }

Status DeflateSplice::emit(std::uint64_t from, std::uint64_t to, const Sink& sink) const {
  // The part of bytes placed at offset at of the spliced stream that lies in [from, to).
  const auto send = [&](std::string_view bytes, std::uint64_t at) -> Status {
    const std::uint64_t begin = std::max(from, at), end = std::min(to, at + bytes.size());
    if (begin >= end) return {};
    return sink(asBytes(bytes.substr(static_cast<std::size_t>(begin - at), static_cast<std::size_t>(end - begin))));
  };
  if (auto sent = send(head_, 0); !sent) return sent;
  const ShiftedBits middle(stream_, middleBegin_, middleBegin_ + middleBits_);
  const std::uint64_t middleAt = head_.size(), middleEnd = middleAt + middle.size();
  const std::uint64_t end = std::min(to, middleEnd) - std::min(to, middleAt);
  std::vector<unsigned char> piece(middle.shifted() ? kPiece : 0);
  for (std::uint64_t at = std::max(from, middleAt) - middleAt; at < end;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, end - at));
    std::span<const unsigned char> out;
    if (middle.shifted()) {
      middle.get(at, std::span<unsigned char>(piece.data(), n));
      out = std::span<const unsigned char>(piece.data(), n);
    } else {
      out = middle.bytes(at, n);
    }
    if (auto sent = sink(out); !sent) return sent;
    at += n;
  }
  return send(tail_, middleEnd);
}

}  // namespace xs
