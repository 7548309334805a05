#include "zip/zip_writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zip/zip_format.h"
#include "base/huge_pages.h"

namespace xs {

// Records written here follow the .ZIP File Format Specification (APPNOTE): local file
// header (4.3.7), central directory header (4.3.12), zip64 end of central directory record
// and locator (4.3.14, 4.3.15), end of central directory record (4.3.16), zip64 extended
// information extra field (4.5.3). Sizes and CRC are known before an entry's local header
// is written, so no entry carries a data descriptor.

namespace {

using namespace zip_format;

constexpr std::uint16_t kVersion = 20;       // Deflate
constexpr std::uint16_t kVersionZip64 = 45;  // zip64 records
constexpr std::uint16_t kFlagUtf8Name = 0x0800;
constexpr std::uint32_t kMarker32 = 0xFFFFFFFF;
constexpr std::uint16_t kMarker16 = 0xFFFF;

// Output is handed to the sink in chunks of about this size.
constexpr std::size_t kChunkSize = std::size_t{1} << 20;

// A record under construction: little-endian numbers and raw bytes.
class Record {
 public:
  Record& u16(std::uint16_t v) { return bytes(&v, 2); }
  Record& u32(std::uint32_t v) { return bytes(&v, 4); }
  Record& u64(std::uint64_t v) { return bytes(&v, 8); }
  Record& text(std::string_view s) { return bytes(s.data(), s.size()); }
  std::span<const unsigned char> span() const { return data_; }

 private:
  static_assert(std::endian::native == std::endian::little);
  Record& bytes(const void* p, std::size_t n) {
    auto* b = static_cast<const unsigned char*>(p);
    data_.insert(data_.end(), b, b + n);
    return *this;
  }
  std::vector<unsigned char> data_;
};

bool hasNonAscii(std::string_view name) {
  return std::any_of(name.begin(), name.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

struct FreeCompressor {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

struct ZipWriter::State {
  State(Sink s, int l, Zip64Limits z) : sink(std::move(s)), level(l), limits(z) {
    pending.reserve(kChunkSize);
  }

  Sink sink;
  int level;
  Zip64Limits limits;
  std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor;
  // addData's output, reused between entries. Left uninitialised: Deflate's worst-case bound
  // is larger than the data, but only the pages it actually writes are ever touched.
  std::unique_ptr<unsigned char[]> compressed;
  std::size_t compressedCapacity = 0;
  std::vector<unsigned char> pending;     // bytes not yet handed to the sink
  std::uint64_t offset = 0;               // bytes of the archive so far, pending ones included
  std::vector<unsigned char> directory;   // the central directory, written by finish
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

  Status write(std::span<const unsigned char> bytes) {
    offset += bytes.size();
    if (pending.size() + bytes.size() <= kChunkSize) {
      pending.insert(pending.end(), bytes.begin(), bytes.end());
      return {};
    }
    if (auto flushed = flush(); !flushed) return flushed;
    if (bytes.size() < kChunkSize) {
      pending.insert(pending.end(), bytes.begin(), bytes.end());
      return {};
    }
    auto sent = sink(bytes);
    if (!sent) failure = sent.error();
    return sent;
  }

  Status usable() const {
    if (failure) return std::unexpected(*failure);
    if (finished) return fail("zip: the archive is already finished");
    return {};
  }

  Status addEntry(std::string_view name, std::span<const unsigned char> data, std::uint32_t crc32,
                  std::uint64_t uncompressedSize) {
    if (name.size() > 0xFFFF) return fail("zip: file name too long");
    const std::uint64_t compressedSize = data.size();
    const std::uint64_t localOffset = offset;
    const bool bigUncompressed = uncompressedSize >= limits.size;
    const bool bigCompressed = compressedSize >= limits.size;
    const bool bigOffset = localOffset >= limits.size;
    const bool localZip64 = bigUncompressed || bigCompressed;
    const std::uint16_t version = localZip64 || bigOffset ? kVersionZip64 : kVersion;
    const std::uint16_t flags = hasNonAscii(name) ? kFlagUtf8Name : 0;

    // The local header's zip64 field holds both sizes whenever it is present.
    Record local;
    local.u32(kLocalHeaderSignature).u16(version).u16(flags).u16(kMethodDeflate);
    local.u16(0).u16(0);  // DOS time and date
    local.u32(crc32);
    local.u32(localZip64 ? kMarker32 : static_cast<std::uint32_t>(compressedSize));
    local.u32(localZip64 ? kMarker32 : static_cast<std::uint32_t>(uncompressedSize));
    local.u16(static_cast<std::uint16_t>(name.size())).u16(localZip64 ? 20 : 0).text(name);
    if (localZip64) local.u16(kZip64ExtraId).u16(16).u64(uncompressedSize).u64(compressedSize);
    if (auto written = write(local.span()); !written) return written;
    if (auto written = write(data); !written) return written;

    // The central header's zip64 field holds just the values that don't fit, in order.
    Record extra;
    const int wide = int{bigUncompressed} + int{bigCompressed} + int{bigOffset};
    if (wide > 0) {
      extra.u16(kZip64ExtraId).u16(static_cast<std::uint16_t>(8 * wide));
      if (bigUncompressed) extra.u64(uncompressedSize);
      if (bigCompressed) extra.u64(compressedSize);
      if (bigOffset) extra.u64(localOffset);
    }
    Record central;
    central.u32(kCentralHeaderSignature).u16(version).u16(version).u16(flags).u16(kMethodDeflate);
    central.u16(0).u16(0);  // DOS time and date
    central.u32(crc32);
    central.u32(bigCompressed ? kMarker32 : static_cast<std::uint32_t>(compressedSize));
    central.u32(bigUncompressed ? kMarker32 : static_cast<std::uint32_t>(uncompressedSize));
    central.u16(static_cast<std::uint16_t>(name.size()));
    central.u16(static_cast<std::uint16_t>(extra.span().size()));
    central.u16(0).u16(0).u16(0).u32(0);  // comment length, disk, internal and external attributes
    central.u32(bigOffset ? kMarker32 : static_cast<std::uint32_t>(localOffset));
    central.text(name);
    directory.insert(directory.end(), central.span().begin(), central.span().end());
    directory.insert(directory.end(), extra.span().begin(), extra.span().end());
    ++count;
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

Status ZipWriter::addData(std::string_view name, std::string_view data) {
  if (auto ok = state_->usable(); !ok) return ok;
  State& s = *state_;
  if (!s.compressor) {
    s.compressor.reset(libdeflate_alloc_compressor(s.level));
    if (!s.compressor) return fail("zip: invalid compression level");
  }
  const std::size_t bound = libdeflate_deflate_compress_bound(s.compressor.get(), data.size());
  if (s.compressedCapacity < bound) {
    s.compressed.reset();
    s.compressed.reset(new unsigned char[bound]);
    s.compressedCapacity = bound;
    adviseHugePages(s.compressed.get(), bound);
  }
  const std::size_t size = libdeflate_deflate_compress(s.compressor.get(), data.data(), data.size(),
                                                       s.compressed.get(), s.compressedCapacity);
  if (size == 0) return fail("zip: compression failed");
  const std::uint32_t crc = libdeflate_crc32(0, data.data(), data.size());
  return s.addEntry(name, std::span<const unsigned char>(s.compressed.get(), size), crc, data.size());
}

Status ZipWriter::finish() {
  if (auto ok = state_->usable(); !ok) return ok;
  State& s = *state_;
  s.finished = true;
  const std::uint64_t directoryOffset = s.offset;
  const std::uint64_t directorySize = s.directory.size();
  if (auto written = s.write(s.directory); !written) return written;
  std::vector<unsigned char>().swap(s.directory);

  const bool manyEntries = s.count >= s.limits.entries;
  const bool bigSize = directorySize >= s.limits.size;
  const bool bigOffset = directoryOffset >= s.limits.size;
  Record end;
  if (manyEntries || bigSize || bigOffset) {
    const std::uint64_t zip64EndOffset = s.offset;
    end.u32(kZip64EndSignature).u64(44);                      // size of the rest of the record
    end.u16(kVersionZip64).u16(kVersionZip64).u32(0).u32(0);  // versions, disk numbers
    end.u64(s.count).u64(s.count).u64(directorySize).u64(directoryOffset);
    end.u32(kZip64LocatorSignature).u32(0).u64(zip64EndOffset).u32(1);
  }
  const auto count16 = manyEntries ? kMarker16 : static_cast<std::uint16_t>(s.count);
  end.u32(kEndSignature).u16(0).u16(0).u16(count16).u16(count16);
  end.u32(bigSize ? kMarker32 : static_cast<std::uint32_t>(directorySize));
  end.u32(bigOffset ? kMarker32 : static_cast<std::uint32_t>(directoryOffset));
  end.u16(0);  // comment length
  if (auto written = s.write(end.span()); !written) return written;
  return s.flush();
}

}  // namespace xs

namespace xs {

Status ZipWriter::addDeflatedStream(std::string_view, std::uint32_t, std::uint64_t, std::uint64_t,
                                    const std::function<Status(const Sink&)>&) {
  return fail("zip: not written yet");
}

Status ZipWriter::addStreamedDeflate(std::string_view, std::uint32_t, std::uint64_t,
                                     const std::function<Status(const Sink&)>&) {
  return fail("zip: not written yet");
}

}  // namespace xs
