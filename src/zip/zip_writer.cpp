#include "zip/zip_writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/byte_buffer.h"
#include "base/byte_order.h"
#include "base/huge_pages.h"
#include "zip/zip_failures.h"
#include "zip/zip_format.h"
#include "zip/zlib_stream.h"

namespace xs {

// Records written here follow PKWARE's APPNOTE.TXT: local file header (4.3.7), data descriptor
// (4.3.9), central directory header (4.3.12), zip64 end of central directory record and
// locator (4.3.14, 4.3.15), end of central directory record (4.3.16), zip64 extended
// information extra field (4.5.3). An entry carries a data
// descriptor only when its compressed size is learnt after its data is written.

namespace {

using namespace zip_format;

constexpr std::uint16_t kVersion = 20;       // Deflate
constexpr std::uint16_t kVersionZip64 = 45;  // zip64 records
constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
constexpr std::uint16_t kFlagUtf8Name = 0x0800;
constexpr std::uint32_t kMarker32 = 0xFFFFFFFF;
constexpr std::uint16_t kMarker16 = 0xFFFF;

// Output is handed to the sink in chunks of at most this size, gathered from pieces below
// kDirectPiece; larger pieces are handed on as they come.
constexpr std::size_t kChunkSize = std::size_t{1} << 20;
constexpr std::size_t kDirectPiece = std::size_t{64} << 10;

// Below this size addData compresses with zlib, its window and hash table sized to the text.
// libdeflate's compressor clears about 200 KiB of hash tables before every text, and each
// page of them faulted in costs more than compressing a text of a few kilobytes; above this
// size its speed and its smaller output win (a workbook's content types and small sheets are
// below it, the sheets of a large workbook above).
constexpr std::size_t kSmallText = std::size_t{32} << 10;
// zlib's smallest window for raw Deflate, and what of a window it keeps for the lookahead: a
// match reaches back at most the window's size less this.
constexpr int kSmallestWindowBits = 9;
constexpr std::size_t kZlibLookahead = 258 + 3 + 1;

std::span<const unsigned char> asBytes(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

struct FreeCompressor {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// What the local header says of an entry's CRC and sizes.
enum class LocalSizes {
  kKnown,          // the values themselves; zip64 when a size needs it
  kInDescriptor,   // zeros; a data descriptor with 32-bit sizes follows the data
  kInDescriptor64  // zeros and a zip64 field of zeros; the descriptor's sizes are 64-bit
};

// An entry as its headers describe it.
struct Entry {
  std::string_view name;
  std::uint16_t flags = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t uncompressedSize = 0;
  std::uint64_t localOffset = 0;
  LocalSizes localSizes = LocalSizes::kKnown;
};

}  // namespace

struct ZipWriter::State {
  // pending grows with what is written, up to a chunk: a small archive takes no more.
  State(Sink s, int l, Zip64Limits z) : sink(std::move(s)), level(l), limits(z) {}

  Sink sink;
  int level;
  Zip64Limits limits;
  std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor;
  // addData's output, reused between entries. Left uninitialised: Deflate's worst-case bound
  // is larger than the data, but only the pages it actually writes are ever touched.
  std::unique_ptr<unsigned char[]> compressed;
  std::size_t compressedCapacity = 0;
  ByteBuffer pending;                     // bytes not yet handed to the sink
  std::uint64_t offset = 0;               // bytes of the archive so far, pending ones included
  std::string directory;                  // the central directory, written by finish
  std::uint64_t count = 0;
  std::optional<Failure> failure;  // the first failure; every later call returns it
  bool finished = false;

  Status flush() {
    if (pending.empty()) return {};
    auto sent = sink(pending);
    pending.clear();
    if (!sent) failure = sent.error();
    return sent;
  }

  // Small pieces (headers, small entries) are gathered into chunks; a piece of
  // kDirectPiece bytes or more goes to the sink as it is, after what was gathered, instead of
  // being copied first (a copied entry's data is most of an archive's bytes).
  Status write(std::span<const unsigned char> bytes) {
    offset += bytes.size();
    if (bytes.size() < kDirectPiece) {
      if (pending.size() + bytes.size() > kChunkSize) {
        if (auto flushed = flush(); !flushed) return flushed;
      }
      appendBytes(pending, bytes);
      return {};
    }
    if (auto flushed = flush(); !flushed) return flushed;
    auto sent = sink(bytes);
    if (!sent) failure = sent.error();
    return sent;
  }

  // Records a failure that leaves the archive unusable, such as an entry cut short.
  std::unexpected<Failure> broken(Failure f) {
    if (!failure) failure = f;
    return std::unexpected<Failure>(std::move(f));
  }

  Status usable() const {
    if (failure) return std::unexpected(*failure);
    if (finished) return fail(zip_failures::kArchiveFinished);
    return {};
  }

  Status checkName(std::string_view name) const {
    if (name.size() > 0xFFFF) return fail(zip_failures::kNameTooLong);
    return {};
  }

  Entry startEntry(std::string_view name, std::uint32_t crc32, std::uint64_t uncompressedSize) const {
    Entry e;
    e.name = name;
    e.flags = isAscii(name) ? 0 : kFlagUtf8Name;
    e.crc32 = crc32;
    e.uncompressedSize = uncompressedSize;
    e.localOffset = offset;
    return e;
  }

  bool big(std::uint64_t value) const { return value >= limits.size; }

  std::uint16_t version(const Entry& e) const {
    const bool zip64 = e.localSizes == LocalSizes::kInDescriptor64 || big(e.compressedSize) ||
                       big(e.uncompressedSize) || big(e.localOffset);
    return zip64 ? kVersionZip64 : kVersion;
  }

  // The local header. With known sizes its zip64 field holds both sizes whenever present.
  Status writeLocal(const Entry& e) {
    const bool known = e.localSizes == LocalSizes::kKnown;
    const bool zip64 = known ? big(e.uncompressedSize) || big(e.compressedSize)
                             : e.localSizes == LocalSizes::kInDescriptor64;
    const auto size32 = [&](std::uint64_t size) {
      if (zip64) return kMarker32;
      return known ? static_cast<std::uint32_t>(size) : 0;
    };
    std::string record;
    ByteWriter out(record);
    out.put32(kLocalHeaderSignature).put16(version(e)).put16(e.flags).put16(kMethodDeflate);
    out.put16(0).put16(0);  // DOS time and date
    out.put32(known ? e.crc32 : 0);
    out.put32(size32(e.compressedSize)).put32(size32(e.uncompressedSize));
    out.put16(static_cast<std::uint16_t>(e.name.size())).put16(zip64 ? 20 : 0).putBytes(e.name);
    if (zip64) {
      out.put16(kZip64ExtraId).put16(16);
      out.put64(known ? e.uncompressedSize : 0).put64(known ? e.compressedSize : 0);
    }
    return write(asBytes(record));
  }

  Status writeDescriptor(const Entry& e) {
    std::string record;
    ByteWriter out(record);
    out.put32(kDataDescriptorSignature).put32(e.crc32);
    if (e.localSizes == LocalSizes::kInDescriptor64) {
      out.put64(e.compressedSize).put64(e.uncompressedSize);
    } else {
      out.put32(static_cast<std::uint32_t>(e.compressedSize));
      out.put32(static_cast<std::uint32_t>(e.uncompressedSize));
    }
    return write(asBytes(record));
  }

  // The central header; its zip64 field holds just the values that don't fit, in order.
  void addCentral(const Entry& e) {
    const bool bigUncompressed = big(e.uncompressedSize);
    const bool bigCompressed = big(e.compressedSize);
    const bool bigOffset = big(e.localOffset);
    const int wide = int{bigUncompressed} + int{bigCompressed} + int{bigOffset};
    const std::uint16_t v = version(e);
    ByteWriter out(directory);
    out.put32(kCentralHeaderSignature).put16(v).put16(v).put16(e.flags).put16(kMethodDeflate);
    out.put16(0).put16(0);  // DOS time and date
    out.put32(e.crc32);
    out.put32(bigCompressed ? kMarker32 : static_cast<std::uint32_t>(e.compressedSize));
    out.put32(bigUncompressed ? kMarker32 : static_cast<std::uint32_t>(e.uncompressedSize));
    out.put16(static_cast<std::uint16_t>(e.name.size()));
    out.put16(static_cast<std::uint16_t>(wide > 0 ? 4 + 8 * wide : 0));
    out.put16(0).put16(0).put16(0).put32(0);  // comment length, disk, internal and external attributes
    out.put32(bigOffset ? kMarker32 : static_cast<std::uint32_t>(e.localOffset));
    out.putBytes(e.name);
    if (wide > 0) {
      out.put16(kZip64ExtraId).put16(static_cast<std::uint16_t>(8 * wide));
      if (bigUncompressed) out.put64(e.uncompressedSize);
      if (bigCompressed) out.put64(e.compressedSize);
      if (bigOffset) out.put64(e.localOffset);
    }
    ++count;
  }

  // Makes room for bound bytes of compressed output.
  void reserveCompressed(std::size_t bound) {
    if (compressedCapacity >= bound) return;
    compressed.reset();
    compressed.reset(new unsigned char[bound]);
    compressedCapacity = bound;
    adviseHugePages(compressed.get(), bound);
  }

  // addData for a text below kSmallText: a window from which a match reaches back across the
  // whole text, where Deflate allows it (so no match is lost to its size), and a hash table
  // of as many entries as the window has bytes.
  Status addSmallData(std::string_view name, std::string_view data) {
    int windowBits = kSmallestWindowBits;
    while (windowBits < MAX_WBITS && (std::size_t{1} << windowBits) < data.size() + kZlibLookahead) {
      ++windowBits;
    }
    ZlibStream zlib(ZlibStream::Direction::kDeflate);
    if (!zlib.startSized(level, windowBits, windowBits - 7)) return fail(zip_failures::kCompressionFailed);
    z_stream& z = zlib.z;
    reserveCompressed(deflateBound(&z, static_cast<uLong>(data.size())));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = compressed.get();
    z.avail_out = static_cast<uInt>(compressedCapacity);
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) return fail(zip_failures::kCompressionFailed);
    const std::uint32_t crc = libdeflate_crc32(0, data.data(), data.size());
    return addEntry(name, std::span<const unsigned char>(compressed.get(), z.total_out), crc,
                    data.size());
  }

  // Runs produce with a sink that writes the entry's data; returns the number of bytes it wrote
  // (and, through produce's answer, whatever else it tells).
  template <class Produce>
  Result<std::uint64_t> produceData(const Produce& produce) {
    std::uint64_t written = 0;
    const Sink data = [this, &written](std::span<const unsigned char> bytes) -> Status {
      written += bytes.size();
      return write(bytes);
    };
    if (auto produced = produce(data); !produced) return broken(produced.error());
    return written;
  }

  Status addEntry(std::string_view name, std::span<const unsigned char> data, std::uint32_t crc32,
                  std::uint64_t uncompressedSize) {
    if (auto ok = checkName(name); !ok) return ok;
    Entry e = startEntry(name, crc32, uncompressedSize);
    e.compressedSize = data.size();
    if (auto written = writeLocal(e); !written) return written;
    if (auto written = write(data); !written) return written;
    addCentral(e);
    return {};
  }
};

ZipWriter::ZipWriter(Sink sink, int level) : ZipWriter(std::move(sink), level, Zip64Limits{}) {}

ZipWriter::ZipWriter(Sink sink, int level, Zip64Limits limits)
    : state_(std::make_unique<State>(std::move(sink), level, limits)) {}

ZipWriter::~ZipWriter() = default;

Status ZipWriter::addDeflated(std::string_view name, std::span<const unsigned char> deflated,
                              std::uint32_t crc32, std::uint64_t uncompressedSize) {
  if (auto ok = state_->usable(); !ok) return ok;
  return state_->addEntry(name, deflated, crc32, uncompressedSize);
}

Status ZipWriter::addDeflatedStream(std::string_view name, std::uint32_t crc32,
                                    std::uint64_t uncompressedSize, std::uint64_t compressedSize,
                                    const std::function<Status(const Sink&)>& produce) {
  if (auto ok = state_->usable(); !ok) return ok;
  State& s = *state_;
  if (auto ok = s.checkName(name); !ok) return ok;
  Entry e = s.startEntry(name, crc32, uncompressedSize);
  e.compressedSize = compressedSize;
  if (auto written = s.writeLocal(e); !written) return written;
  auto produced = s.produceData(produce);
  if (!produced) return std::unexpected(produced.error());
  if (*produced != compressedSize) return s.broken(Failure{zip_failures::kSizeDiffers});
  s.addCentral(e);
  return {};
}

Status ZipWriter::addStreamedDeflate(std::string_view name, std::uint64_t uncompressedSize,
                                     const std::function<Result<std::uint32_t>(const Sink&)>& produce) {
  if (auto ok = state_->usable(); !ok) return ok;
  State& s = *state_;
  if (auto ok = s.checkName(name); !ok) return ok;
  Entry e = s.startEntry(name, 0, uncompressedSize);
  e.flags |= kFlagDataDescriptor;
  // The compressed size is bounded by a margin over the text's size that any reasonable
  // compressor stays within (stored blocks cost 5 bytes in 65535); past the 32-bit limit the
  // descriptor is the zip64 one.
  const std::uint64_t bound = uncompressedSize + uncompressedSize / 8 + 1024;
  e.localSizes = s.big(bound) ? LocalSizes::kInDescriptor64 : LocalSizes::kInDescriptor;
  if (auto written = s.writeLocal(e); !written) return written;
  auto produced = s.produceData([&](const Sink& sink) -> Status {
    auto crc = produce(sink);
    if (!crc) return std::unexpected(crc.error());
    e.crc32 = *crc;
    return {};
  });
  if (!produced) return std::unexpected(produced.error());
  e.compressedSize = *produced;
  if (e.localSizes == LocalSizes::kInDescriptor && s.big(e.compressedSize))
    return s.broken(Failure{zip_failures::kOutgrewRecords});
  if (auto written = s.writeDescriptor(e); !written) return written;
  s.addCentral(e);
  return {};
}

Status ZipWriter::addData(std::string_view name, std::string_view data) {
  if (auto ok = state_->usable(); !ok) return ok;
  State& s = *state_;
  if (data.size() < kSmallText && s.level >= 0 && s.level <= Z_BEST_COMPRESSION) {
    return s.addSmallData(name, data);
  }
  if (!s.compressor) {
    s.compressor.reset(libdeflate_alloc_compressor(s.level));
    if (!s.compressor) return fail(zip_failures::kInvalidLevel);
  }
  s.reserveCompressed(libdeflate_deflate_compress_bound(s.compressor.get(), data.size()));
  const std::size_t size = libdeflate_deflate_compress(s.compressor.get(), data.data(), data.size(),
                                                       s.compressed.get(), s.compressedCapacity);
  if (size == 0) return fail(zip_failures::kCompressionFailed);
  const std::uint32_t crc = libdeflate_crc32(0, data.data(), data.size());
  return s.addEntry(name, std::span<const unsigned char>(s.compressed.get(), size), crc, data.size());
}

Status ZipWriter::finish() {
  if (auto ok = state_->usable(); !ok) return ok;
  State& s = *state_;
  s.finished = true;
  const std::uint64_t directoryOffset = s.offset;
  const std::uint64_t directorySize = s.directory.size();
  if (auto written = s.write(asBytes(s.directory)); !written) return written;
  std::string().swap(s.directory);

  const bool manyEntries = s.count >= s.limits.entries;
  const bool bigSize = directorySize >= s.limits.size;
  const bool bigOffset = directoryOffset >= s.limits.size;
  std::string end;
  ByteWriter out(end);
  if (manyEntries || bigSize || bigOffset) {
    const std::uint64_t zip64EndOffset = s.offset;
    out.put32(kZip64EndSignature).put64(44);                      // size of the rest of the record
    out.put16(kVersionZip64).put16(kVersionZip64).put32(0).put32(0);  // versions, disk numbers
    out.put64(s.count).put64(s.count).put64(directorySize).put64(directoryOffset);
    out.put32(kZip64LocatorSignature).put32(0).put64(zip64EndOffset).put32(1);
  }
  const auto count16 = manyEntries ? kMarker16 : static_cast<std::uint16_t>(s.count);
  out.put32(kEndSignature).put16(0).put16(0).put16(count16).put16(count16);
  out.put32(bigSize ? kMarker32 : static_cast<std::uint32_t>(directorySize));
  out.put32(bigOffset ? kMarker32 : static_cast<std::uint32_t>(directoryOffset));
  out.put16(0);  // comment length
  if (auto written = s.write(asBytes(end)); !written) return written;
  return s.flush();
}

}  // namespace xs
