#include "zip/deflate_splice.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "zip/deflate_splice_planner.h"
#include "zip/splice_keep.h"
#include "zip/zlib_stream.h"
#include "zip/zip_failures.h"

namespace xs {

using namespace splice_detail;

namespace {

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
bool compressInto(ZlibStream& d, std::span<const std::string_view> pieces, int flush,
                  std::string& out) {
  std::vector<unsigned char> buffer(kPiece);
  auto append = [&](std::span<const unsigned char> made) {
    out.append(reinterpret_cast<const char*>(made.data()), made.size());
    return true;
  };
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (!d.compress(pieces[i], i + 1 == pieces.size() ? flush : Z_NO_FLUSH, buffer, append)) return false;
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

}  // namespace

DeflateBlockHeader deflateBlockHeaderAt(std::span<const unsigned char> stream, std::uint64_t bitOffset) {
  auto bit = [stream](std::uint64_t at) { return at / 8 < stream.size() ? bitAt(stream, at) : 1u; };
  return {bit(bitOffset) != 0, static_cast<DeflateBlockHeader::Type>(bit(bitOffset + 1) | (bit(bitOffset + 2) << 1))};
}

Plan SplicePlanner::plan() {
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

// P: the first block start far enough past the changed start; Q: the last one not past the
// changed end.
SplicePlanner::Go SplicePlanner::chooseMiddle() {
  const std::size_t p = firstStartPast(blocks_, in_.keepBegin);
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
    const DeflateBlockHeader header = deflateBlockHeaderAt(in_.stream, blocks_[i].bitOffset);
    if (header.final || header.type == DeflateBlockHeader::kReserved) return false;
    const bool stored = header.type == DeflateBlockHeader::kStored;
    if (stored != blocks_[i].stored) return false;
    // A stored block left out of the list counts as much as a listed one.
    storedInMiddle_ = storedInMiddle_ || stored || blocks_[i].storedAfter;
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
  const std::size_t rejoin = std::max(p_, lastStartAWindowBefore(blocks_, q_).value_or(p_));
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
  const std::string_view head[] = {in_.newPrefix, keptHead_};
  if (!compressInto(d, head, Z_SYNC_FLUSH, splice_.head_)) return false;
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
  std::vector<std::string_view> tailPieces{keptTail_};
  tailPieces.insert(tailPieces.end(), in_.newSuffix.begin(), in_.newSuffix.end());
  if (!compressInto(d, tailPieces, Z_FINISH, splice_.tail_)) return false;

  splice_.uncompressedSize_ = in_.newPrefix.size() + keptSize() + sizeOf(in_.newSuffix);
  splice_.compressedSize_ = splice_.head_.size() + splice_.middleBits_ / 8 + splice_.tail_.size();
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
