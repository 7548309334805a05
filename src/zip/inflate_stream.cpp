#include "zip/inflate_stream.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "base/failure.h"
#include "zip/zip_failures.h"
#include "zip/zip_format.h"
#include "zip/zlib_stream.h"

namespace xs {

using namespace zip_failures;

namespace {

// Block starts this many or more between two kept ones make a stream one of tiny blocks.
constexpr std::uint32_t kDenseBoundaries = 64;

// Whether the block whose header starts at bitOffset is stored; bits past the data read as 1,
// so a header cut off there is not taken for a stored block.
bool isStoredBlock(std::span<const unsigned char> data, std::uint64_t bitOffset) {
  return deflateBlockHeaderAt(data, bitOffset).type == DeflateBlockHeader::kStored;
}

}  // namespace

struct EntryInflater::State {
  explicit State(const ZipEntry& e) : entry(e) {}

  const ZipEntry& entry;
  bool deflated = false;
  bool recordBlocks = false;
  ZlibStream zlib{ZlibStream::Direction::kInflate};
  z_stream& stream = zlib.z;
  std::uint64_t inputUsed = 0;   // compressed bytes handed to zlib so far
  std::uint64_t produced = 0;
  std::uint32_t crc = 0;
  bool streamEnded = false;  // the Deflate stream's final block has ended
  bool finished = false;     // every byte produced and checked
  std::vector<DeflateBlockStart> blocks;
  std::uint64_t blockSpacing = 0;
  std::uint64_t lastAlignedOutput = 0;  // the output offset of the last byte-aligned start seen
  // A stream of tiny blocks would stop inflate at every one of them. Once starts come that
  // densely (kDenseBoundaries or more between two kept ones), inflate runs without stopping
  // from each byte-aligned start kept until the next is due, a spacing further on; the blocks
  // it runs through are not seen, so the start kept before them counts them as stored.
  bool dense = false;
  std::uint32_t boundariesSinceKept = 0;
  std::uint64_t skipUntil = 0;  // the output offset up to which no block start is looked for

  Status fill(std::span<unsigned char> out, std::size_t& written);
  bool noteBoundary(std::span<const unsigned char> unhashed);
  Status finish() {
    if (produced != entry.uncompressedSize) return fail(kNotValid);
    if (crc != entry.crc32) return fail(kChecksum);
    finished = true;
    return {};
  }
};

// unhashed: the output produced since the CRC was last brought up to date, which the CRC kept
// with a start must cover. Returns whether a start was kept (the CRC then covers unhashed).
bool EntryInflater::State::noteBoundary(std::span<const unsigned char> unhashed) {
  // zlib stopped right after a block's end code and before the next block's header, unless
  // the block that ended was the last one.
  if ((stream.data_type & 128) == 0 || (stream.data_type & 64) != 0) return false;
  const std::uint64_t bitOffset =
      stream.total_in * std::uint64_t{8} - static_cast<unsigned>(stream.data_type & 7);
  if (!blocks.empty() && blocks.back().bitOffset >= bitOffset) return false;
  const std::uint64_t output = stream.total_out;
  const bool stored = isStoredBlock(entry.data, bitOffset);
  const bool aligned = bitOffset % 8 == 0;
  ++boundariesSinceKept;
  // A start is kept once far enough past the last one kept, or, byte aligned, past the last
  // aligned one: the head of a splice ends at an aligned start.
  const bool keep = blocks.empty() || output >= blocks.back().outputOffset + blockSpacing ||
                    (aligned && output >= lastAlignedOutput + blockSpacing);
  if (aligned) lastAlignedOutput = output;
  if (keep) {
    crc = libdeflate_crc32(crc, unhashed.data(), unhashed.size());
    blocks.push_back({bitOffset, output, stored, crc});
    dense = dense || boundariesSinceKept >= kDenseBoundaries;
    boundariesSinceKept = 0;
    if (dense && aligned && blockSpacing > 0) {
      blocks.back().storedAfter = true;
      skipUntil = output + blockSpacing;
    }
  } else if (stored) {
    blocks.back().storedAfter = true;
  }
  return keep;
}

Status EntryInflater::State::fill(std::span<unsigned char> out, std::size_t& written) {
  // The CRC is taken over out[hashed, written) in one call where the fill ends or a block
  // start is kept, not once per call of inflate: a stream of tiny blocks stops it at each.
  std::size_t hashed = written;
  const auto unhashed = [&] { return std::span<const unsigned char>(out.data() + hashed, written - hashed); };
  while (written < out.size() && !streamEnded) {
    if (stream.avail_in == 0 && inputUsed < entry.data.size()) {
      const std::size_t chunk = std::min<std::uint64_t>(entry.data.size() - inputUsed, kMaxZlibChunk);
      stream.next_in = const_cast<unsigned char*>(entry.data.data() + inputUsed);
      stream.avail_in = static_cast<uInt>(chunk);
      inputUsed += chunk;
    }
    // Never more than the declared size: one byte past it is asked for only to learn
    // whether the stream ends there.
    const std::uint64_t left = entry.uncompressedSize - produced;
    unsigned char probe = 0;
    const bool probing = left == 0;
    unsigned char* target = probing ? &probe : out.data() + written;
    const bool skipping = produced < skipUntil;
    const std::uint64_t unlooked = skipping ? skipUntil - produced : std::numeric_limits<std::uint64_t>::max();
    const std::size_t room =
        probing ? 1 : std::min<std::uint64_t>({out.size() - written, left, kMaxZlibChunk, unlooked});
    stream.next_out = target;
    stream.avail_out = static_cast<uInt>(room);
    const int result = inflate(&stream, recordBlocks && !skipping ? Z_BLOCK : Z_NO_FLUSH);
    const std::size_t made = room - stream.avail_out;
    if (probing && made > 0) return fail(kNotValid);
    if (made > 0) {
      produced += made;
      written += made;
    }
    if (result == Z_STREAM_END) {
      streamEnded = true;
      break;
    }
    if (result == Z_DATA_ERROR || result == Z_NEED_DICT) return fail(kCorruptDeflate);
    if (result == Z_MEM_ERROR) return fail(kOutOfMemory);
    if (result == Z_BUF_ERROR && stream.avail_in == 0 && inputUsed == entry.data.size()) {
      return fail(kCorruptDeflate);  // the data ends inside the stream
    }
    if (result != Z_OK && result != Z_BUF_ERROR) return fail(kCorruptDeflate);
    if (recordBlocks && !skipping && noteBoundary(unhashed())) hashed = written;
  }
  const std::span<const unsigned char> rest = unhashed();
  crc = libdeflate_crc32(crc, rest.data(), rest.size());
  return {};
}

EntryInflater::EntryInflater(std::unique_ptr<State> state) : state_(std::move(state)) {}
EntryInflater::EntryInflater(EntryInflater&&) noexcept = default;
EntryInflater& EntryInflater::operator=(EntryInflater&&) noexcept = default;
EntryInflater::~EntryInflater() = default;

std::uint64_t blockSpacingFor(std::uint64_t size) {
  // Each kind of start (any, byte aligned) takes at most half the list.
  const std::uint64_t half = kMaxBlockStarts / 2;
  return std::max(kMinBlockSpacing, size / half + 1);
}

Result<EntryInflater> EntryInflater::open(const ZipEntry& entry, bool recordBlocks,
                                          std::optional<std::uint64_t> blockSpacing) {
  if (auto extractable = checkEntryExtractable(entry); !extractable) {
    return std::unexpected(extractable.error());
  }
  auto state = std::make_unique<State>(entry);
  state->deflated = entry.method == zip_format::kMethodDeflate && !isEmptyDeflate(entry);
  if (state->deflated) {
    if (!state->zlib.start()) return fail(kOutOfMemory);
    state->recordBlocks = recordBlocks;
    state->blockSpacing = blockSpacing.value_or(blockSpacingFor(entry.uncompressedSize));
    if (recordBlocks) state->blocks.push_back({0, 0, isStoredBlock(entry.data, 0), 0});
  }
  return EntryInflater(std::move(state));
}

Result<std::size_t> EntryInflater::read(std::span<unsigned char> out) {
  State& s = *state_;
  if (s.finished) return 0;
  std::size_t written = 0;
  if (s.deflated) {
    if (auto filled = s.fill(out, written); !filled) return std::unexpected(filled.error());
    if (s.streamEnded) {
      if (auto checked = s.finish(); !checked) return std::unexpected(checked.error());
    }
  } else {
    // Stored data (or an empty entry): its size was checked at open.
    const std::size_t count = std::min<std::uint64_t>(out.size(), s.entry.data.size() - s.produced);
    if (count > 0) {
      std::memcpy(out.data(), s.entry.data.data() + s.produced, count);
      s.crc = libdeflate_crc32(s.crc, out.data(), count);
      s.produced += count;
      written = count;
    }
    if (s.produced == s.entry.data.size()) {
      if (auto checked = s.finish(); !checked) return std::unexpected(checked.error());
    }
  }
  return written;
}

bool EntryInflater::finished() const { return state_->finished; }
std::uint64_t EntryInflater::produced() const { return state_->produced; }
const std::vector<DeflateBlockStart>& EntryInflater::blocks() const { return state_->blocks; }
std::vector<DeflateBlockStart> EntryInflater::takeBlocks() { return std::move(state_->blocks); }

Status checkZipEntry(const ZipEntry& entry, std::span<unsigned char> window) {
  if (auto extractable = checkEntryExtractable(entry); !extractable) return extractable;
  if (entry.method == zip_format::kMethodStored || isEmptyDeflate(entry)) {
    // Stored data is checked where it lies.
    if (libdeflate_crc32(0, entry.data.data(), entry.data.size()) != entry.crc32) {
      return fail(kChecksum);
    }
    return {};
  }
  std::unique_ptr<unsigned char[]> own;
  if (window.empty()) {
    own.reset(new (std::nothrow) unsigned char[kInflateWindow]);
    if (own == nullptr) return fail(kOutOfMemory);
    window = std::span<unsigned char>(own.get(), kInflateWindow);
  }
  return inflateThroughWindow(entry, window, [](std::string_view, std::uint64_t) -> Result<bool> { return true; });
}

Status inflateThroughWindow(const ZipEntry& entry, std::span<unsigned char> window, const WindowPiece& piece) {
  auto inflater = EntryInflater::open(entry);
  if (!inflater) return std::unexpected(inflater.error());
  while (!inflater->finished()) {
    auto got = inflater->read(window);
    if (!got) return std::unexpected(got.error());
    const std::string_view bytes(reinterpret_cast<const char*>(window.data()), *got);
    auto more = piece(bytes, inflater->produced() - *got);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
  }
  return {};
}

}  // namespace xs
