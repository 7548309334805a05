#include "zip/deflate_splice.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace xs {

namespace {

// The reach of a Deflate back-reference.
constexpr std::uint64_t kWindow = 32768;
// Pieces in which the shifted middle is generated and the verification's output is taken.
constexpr std::size_t kPiece = std::size_t{64} << 10;
// The level of the fresh head and tail.
constexpr int kLevel = 6;

using Plan = Result<std::optional<DeflateSplice>>;

Plan none() { return std::optional<DeflateSplice>(); }

// zlib failing to allocate its state: the only failure of the planning the caller hears of.
std::unexpected<Failure> outOfMemory() { return fail("zip: not enough memory to compress"); }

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

struct DeflateStream {
  z_stream z{};
  bool ready = false;
  ~DeflateStream() {
    if (ready) deflateEnd(&z);
  }
  bool init() {
    ready = deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    return ready;
  }
};

struct InflateStream {
  z_stream z{};
  bool ready = false;
  ~InflateStream() {
    if (ready) inflateEnd(&z);
  }
  bool init() {
    ready = inflateInit2(&z, -15) == Z_OK;
    return ready;
  }
};

// Compresses the pieces in order into out, ending with flush (Z_SYNC_FLUSH or Z_FINISH).
bool compressInto(DeflateStream& d, std::initializer_list<std::string_view> pieces, int flush,
                  std::string& out) {
  std::vector<unsigned char> buffer(kPiece);
  const std::string_view* last = pieces.end() - 1;
  for (const std::string_view* piece = pieces.begin(); piece != pieces.end(); ++piece) {
    std::string_view left = *piece;
    do {
      // avail_in is 32 bits wide: long pieces go in parts.
      const std::size_t part = std::min<std::size_t>(left.size(), std::size_t{1} << 30);
      d.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(left.data()));
      d.z.avail_in = static_cast<uInt>(part);
      left.remove_prefix(part);
      const int mode = piece == last && left.empty() ? flush : Z_NO_FLUSH;
      int status;
      do {
        d.z.next_out = buffer.data();
        d.z.avail_out = static_cast<uInt>(buffer.size());
        status = deflate(&d.z, mode);
        if (status == Z_STREAM_ERROR) return false;
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - d.z.avail_out);
      } while (d.z.avail_out == 0 || (mode == Z_FINISH && status != Z_STREAM_END));
      if (d.z.avail_in != 0) return false;
    } while (!left.empty());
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

// Feeds the spliced stream's pieces to an inflater and checks what comes out against the
// intended text: the new prefix, the kept bytes (by their CRC, which with the original's head
// and tail must give the original's CRC), the new suffix, and the end of the stream exactly
// at the end of the last piece.
class Verifier {
 public:
  Verifier(std::string_view prefix, std::uint64_t keptSize, std::string_view suffix)
      : prefix_(prefix), keptSize_(keptSize), suffix_(suffix) {}

  bool init() { return inflater_.init(); }

  // Inflates the next piece of the spliced stream; false at the first disagreement.
  bool feed(std::span<const unsigned char> piece) {
    if (ended_) return piece.empty();
    if (piece.size() > std::numeric_limits<uInt>::max()) return false;
    inflater_.z.next_in = const_cast<Bytef*>(piece.data());
    inflater_.z.avail_in = static_cast<uInt>(piece.size());
    do {
      inflater_.z.next_out = window_.data();
      inflater_.z.avail_out = static_cast<uInt>(window_.size());
      const int status = inflate(&inflater_.z, Z_NO_FLUSH);
      if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return false;
      if (!take(std::string_view(reinterpret_cast<const char*>(window_.data()),
                                 window_.size() - inflater_.z.avail_out)))
        return false;
      if (status == Z_STREAM_END) {
        ended_ = true;
        return inflater_.z.avail_in == 0;
      }
      if (status == Z_BUF_ERROR) return inflater_.z.avail_in == 0;
    } while (inflater_.z.avail_in != 0 || inflater_.z.avail_out == 0);
    return true;
  }

  // Whether the stream ended where the text does; the kept bytes' CRC.
  bool complete() const { return ended_ && produced_ == prefix_.size() + keptSize_ + suffix_.size(); }
  std::uint32_t keptCrc() const { return keptCrc_; }

 private:
  bool take(std::string_view out) {
    while (!out.empty()) {
      const std::uint64_t keptEnd = prefix_.size() + keptSize_;
      std::size_t n;
      if (produced_ < prefix_.size()) {
        n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), prefix_.size() - produced_));
        if (out.substr(0, n) != prefix_.substr(static_cast<std::size_t>(produced_), n)) return false;
      } else if (produced_ < keptEnd) {
        n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), keptEnd - produced_));
        keptCrc_ = crcOf(out.substr(0, n), keptCrc_);
      } else {
        const std::uint64_t at = produced_ - keptEnd;
        if (at + out.size() > suffix_.size()) return false;
        n = out.size();
        if (out != suffix_.substr(static_cast<std::size_t>(at), n)) return false;
      }
      produced_ += n;
      out.remove_prefix(n);
    }
    return true;
  }

  std::string_view prefix_;
  std::uint64_t keptSize_;
  std::string_view suffix_;
  InflateStream inflater_;
  std::vector<unsigned char> window_ = std::vector<unsigned char>(kPiece);
  std::uint64_t produced_ = 0;
  std::uint32_t keptCrc_ = 0;
  bool ended_ = false;
};

std::span<const unsigned char> asBytes(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

}  // namespace

Result<std::optional<DeflateSplice>> planDeflateSplice(const DeflateSpliceInput& in) {
  if (!consistent(in)) return none();
  const auto blocks = in.blocks;

  // P: the first block start far enough past the changed start; Q: the last one not past the
  // changed end.
  std::size_t p = 0;
  while (p < blocks.size() && blocks[p].outputOffset < in.keepBegin + kWindow) ++p;
  std::size_t q = blocks.size();
  while (q > 0 && blocks[q - 1].outputOffset > in.keepEnd) --q;
  if (q == 0 || p >= q - 1) return none();
  --q;

  // Each middle block's header, read from the stream itself: none may be the last block, and
  // a stored block pins the shift to zero, since its padding to a byte boundary depends on
  // where it starts.
  bool storedInMiddle = false;
  for (std::size_t i = p; i < q; ++i) {
    const std::uint64_t at = blocks[i].bitOffset;
    if (bitAt(in.stream, at) != 0) return none();
    const unsigned type = bitAt(in.stream, at + 1) | (bitAt(in.stream, at + 2) << 1);
    if (type == 3 || (type == 0) != blocks[i].stored) return none();
    storedInMiddle = storedInMiddle || type == 0;
  }
  if (storedInMiddle) {
    while (p < q && blocks[p].bitOffset % 8 != 0) ++p;
    if (p >= q) return none();
  }
  const DeflateBlockStart& head = blocks[p];
  const DeflateBlockStart& tail = blocks[q];
  if (in.headOriginal.size() < head.outputOffset) return none();
  if (in.tailOriginalBegin + kWindow > tail.outputOffset) return none();

  const std::string_view keptHead =
      in.headOriginal.substr(static_cast<std::size_t>(in.keepBegin),
                             static_cast<std::size_t>(head.outputOffset - in.keepBegin));
  const auto tailAt = [&](std::uint64_t offset) {
    return static_cast<std::size_t>(offset - in.tailOriginalBegin);
  };
  const std::string_view dictionary = in.tailOriginal.substr(tailAt(tail.outputOffset - kWindow), kWindow);
  const std::string_view keptTail =
      in.tailOriginal.substr(tailAt(tail.outputOffset), static_cast<std::size_t>(in.keepEnd - tail.outputOffset));

  DeflateSplice splice;
  splice.stream_ = in.stream;
  splice.middleBegin_ = head.bitOffset;
  splice.middleBits_ = tail.bitOffset - head.bitOffset;

  {
    DeflateStream d;
    if (!d.init()) return outOfMemory();
    if (!compressInto(d, {in.newPrefix, keptHead}, Z_SYNC_FLUSH, splice.head_)) return none();
    unsigned pendingBytes = 0;
    int pendingBits = 0;
    if (deflatePending(&d.z, &pendingBytes, &pendingBits) != Z_OK || pendingBytes != 0 || pendingBits != 0)
      return none();
  }
  {
    DeflateStream d;
    if (!d.init()) return outOfMemory();
    if (deflateSetDictionary(&d.z, reinterpret_cast<const Bytef*>(dictionary.data()),
                             static_cast<uInt>(dictionary.size())) != Z_OK)
      return none();
    // The middle's bits past its last whole byte start the tail.
    const int leftover = static_cast<int>(splice.middleBits_ % 8);
    int value = 0;
    for (int i = 0; i < leftover; ++i)
      value |= static_cast<int>(bitAt(in.stream, tail.bitOffset - leftover + i)) << i;
    if (leftover > 0 && deflatePrime(&d.z, leftover, value) != Z_OK) return none();
    if (!compressInto(d, {keptTail, in.newSuffix}, Z_FINISH, splice.tail_)) return none();
  }

  const std::uint64_t keptSize = in.keepEnd - in.keepBegin;
  splice.uncompressedSize_ = in.newPrefix.size() + keptSize + in.newSuffix.size();
  splice.compressedSize_ = splice.head_.size() + splice.middleBits_ / 8 + splice.tail_.size();

  // Inflate the whole spliced stream as writeTo will hand it out.
  Verifier verifier(in.newPrefix, keptSize, in.newSuffix);
  if (!verifier.init()) return outOfMemory();
  // The first disagreement stops the writing; its text is never shown, the plan is declined.
  const Status fed = splice.writeTo([&verifier](std::span<const unsigned char> piece) -> Status {
    if (!verifier.feed(piece)) return fail("zip: the spliced stream disagrees with the intended text");
    return {};
  });
  if (!fed || !verifier.complete()) return none();

  // The kept bytes, as the spliced stream gave them, must be the original ones: with the
  // original head and tail they give the original's CRC.
  const std::uint64_t suffixAt = in.keepEnd;
  const std::uint32_t originalHeadCrc = crcOf(in.headOriginal.substr(0, static_cast<std::size_t>(in.keepBegin)));
  const std::uint32_t originalTailCrc = crcOf(in.tailOriginal.substr(tailAt(suffixAt)));
  const std::uint32_t recomputed =
      crcCombine(crcCombine(originalHeadCrc, verifier.keptCrc(), keptSize), originalTailCrc,
                 in.originalSize - suffixAt);
  if (recomputed != in.originalCrc) return none();

  splice.crc_ = crcCombine(crcCombine(crcOf(in.newPrefix), verifier.keptCrc(), keptSize),
                           crcOf(in.newSuffix), in.newSuffix.size());
  return std::optional<DeflateSplice>(std::move(splice));
}

Status DeflateSplice::writeTo(const Sink& sink) const {
  if (auto sent = sink(asBytes(head_)); !sent) return sent;
  const ShiftedBits middle(stream_, middleBegin_, middleBegin_ + middleBits_);
  std::vector<unsigned char> piece(kPiece);
  for (std::uint64_t at = 0; at < middle.size();) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, middle.size() - at));
    middle.get(at, std::span<unsigned char>(piece.data(), n));
    if (auto sent = sink(std::span<const unsigned char>(piece.data(), n)); !sent) return sent;
    at += n;
  }
  return sink(asBytes(tail_));
}

}  // namespace xs
