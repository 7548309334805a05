#include "zip/zip_reader.h"

#include <libdeflate.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

#include "base/byte_order.h"
#include "base/failure.h"
#include "zip/zip_failures.h"
#include "zip/zip_format.h"
#include "base/huge_pages.h"

namespace xs {

// Layout of the records read here: PKWARE's APPNOTE.TXT, sections 4.3.7 (local file header),
// 4.3.12 (central directory header), 4.3.14 to 4.3.16 (zip64 end of central directory record
// and locator, end of central directory record) and 4.5.3 (zip64 extended information extra
// field). All numbers are little-endian.
//
// Every offset, size and count comes from the file and is checked against the buffer before
// use; nothing is allocated from a size the file declares beyond what the buffer can hold.

namespace {

using namespace zip_format;
using namespace zip_failures;

constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kMaxCommentSize = 0xFFFF;

constexpr std::uint32_t kZip64Marker = 0xFFFFFFFF;
constexpr std::uint16_t kFlagEncrypted = 0x0001;



// Whether [offset, offset + length) lies inside a buffer of the given size, without overflow.
bool fits(std::size_t size, std::uint64_t offset, std::uint64_t length) {
  return offset <= size && length <= size - offset;
}

// The end of central directory record: the last signature, within the comment's reach of
// the end, whose record and comment fit in the buffer.
std::optional<std::size_t> findEndRecord(std::span<const unsigned char> archive) {
  if (archive.size() < kEndSize) return std::nullopt;
  const std::size_t last = archive.size() - kEndSize;
  const std::size_t first = last > kMaxCommentSize ? last - kMaxCommentSize : 0;
  for (std::size_t pos = last + 1; pos-- > first;) {
    const unsigned char* p = archive.data() + pos;
    if (p[0] != 'P' || loadLe(p, 4) != kEndSignature) continue;
    if (loadLe(p + 20, 2) <= archive.size() - pos - kEndSize) return pos;  // comment length
  }
  return std::nullopt;
}

struct Directory {
  std::uint64_t count = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
};

Result<Directory> readEndRecords(std::span<const unsigned char> archive) {
  auto endPos = findEndRecord(archive);
  if (!endPos) return fail(kNotValid);
  ByteReader end(archive.subspan(*endPos, kEndSize));
  (void)end.get32();  // signature
  (void)end.get16();  // this disk
  (void)end.get16();  // the directory's first disk
  (void)end.get16();  // entries on this disk
  Directory dir;
  dir.count = end.get16();
  dir.size = end.get32();
  dir.offset = end.get32();

  // A zip64 locator right before the end record points to the zip64 end record, whose
  // 64-bit values replace the 16- and 32-bit ones.
  if (*endPos >= kZip64LocatorSize) {
    ByteReader locator(archive.subspan(*endPos - kZip64LocatorSize, kZip64LocatorSize));
    if (locator.get32() == kZip64LocatorSignature) {
      (void)locator.get32();  // the zip64 end record's disk
      const std::uint64_t recordPos = locator.get64();
      if (!fits(*endPos - kZip64LocatorSize, recordPos, kZip64EndSize)) return fail(kNotValid);
      ByteReader record(archive.subspan(recordPos, kZip64EndSize));
      if (record.get32() != kZip64EndSignature) return fail(kNotValid);
      (void)record.get64();  // size of the rest of the record
      (void)record.get16();  // version made by
      (void)record.get16();  // version needed
      (void)record.get32();  // this disk
      (void)record.get32();  // the directory's first disk
      (void)record.get64();  // entries on this disk
      dir.count = record.get64();
      dir.size = record.get64();
      dir.offset = record.get64();
    }
  }
  if (!fits(archive.size(), dir.offset, dir.size)) return fail(kNotValid);
  if (dir.count > dir.size / kCentralHeaderSize) return fail(kNotValid);
  return dir;
}

// Replaces the 32-bit values set to 0xFFFFFFFF by those of the zip64 extra field, which
// holds them in the order uncompressed size, compressed size, local header offset.
Status applyZip64Extra(std::span<const unsigned char> extra, std::uint64_t& uncompressed,
                       std::uint64_t& compressed, std::uint64_t& offset) {
  std::uint64_t* fields[] = {&uncompressed, &compressed, &offset};
  if (uncompressed != kZip64Marker && compressed != kZip64Marker && offset != kZip64Marker) {
    return {};
  }
  ByteReader reader(extra);
  while (reader.remaining() >= 4) {
    const std::uint16_t id = reader.get16();
    const std::size_t length = reader.get16();
    if (length > reader.remaining()) break;
    ByteReader values(reader.getBytes(length));
    if (id == kZip64ExtraId) {
      for (std::uint64_t* field : fields) {
        if (*field != kZip64Marker) continue;
        const std::uint64_t value = values.get64();
        if (!values.ok()) return fail(kNotValid);
        *field = value;
      }
      return {};
    }
  }
  for (std::uint64_t* field : fields) {
    if (*field == kZip64Marker) return fail(kNotValid);
  }
  return {};
}

}  // namespace

void DecompressorFree::operator()(libdeflate_decompressor* decompressor) const {
  libdeflate_free_decompressor(decompressor);
}

Decompressor makeDecompressor() { return Decompressor(libdeflate_alloc_decompressor()); }

Result<std::vector<ZipEntry>> readZipDirectory(std::span<const unsigned char> archive) {
  auto dir = readEndRecords(archive);
  if (!dir) return std::unexpected(dir.error());

  std::vector<ZipEntry> entries;
  entries.reserve(dir->count);
  const unsigned char* base = archive.data();
  std::size_t pos = dir->offset;
  const std::size_t directoryEnd = dir->offset + dir->size;
  for (std::uint64_t i = 0; i < dir->count; ++i) {
    if (directoryEnd - pos < kCentralHeaderSize) return fail(kNotValid);
    ByteReader header(archive.subspan(pos, kCentralHeaderSize));
    if (header.get32() != kCentralHeaderSignature) return fail(kNotValid);
    (void)header.get16();  // version made by
    (void)header.get16();  // version needed
    const std::uint16_t flags = header.get16();
    const std::uint16_t method = header.get16();
    (void)header.get16();  // time
    (void)header.get16();  // date
    const std::uint32_t crc = header.get32();
    std::uint64_t compressedSize = header.get32();
    const std::uint64_t uncompressedSize = header.get32();
    const std::size_t nameSize = header.get16();
    const std::size_t extraSize = header.get16();
    const std::size_t commentSize = header.get16();
    (void)header.get16();  // disk
    (void)header.get16();  // internal attributes
    (void)header.get32();  // external attributes
    std::uint64_t localOffset = header.get32();
    const std::size_t recordSize = kCentralHeaderSize + nameSize + extraSize + commentSize;
    if (directoryEnd - pos < recordSize) return fail(kNotValid);

    ZipEntry entry;
    entry.name.assign(reinterpret_cast<const char*>(base + pos + kCentralHeaderSize), nameSize);
    entry.encrypted = (flags & kFlagEncrypted) != 0;
    entry.method = method;
    entry.crc32 = crc;
    entry.uncompressedSize = uncompressedSize;
    auto extra = archive.subspan(pos + kCentralHeaderSize + nameSize, extraSize);
    if (auto applied = applyZip64Extra(extra, entry.uncompressedSize, compressedSize, localOffset);
        !applied) {
      return std::unexpected(applied.error());
    }

    // The data follows the local header, whose name and extra field lengths may differ
    // from the central ones. Sizes always come from the central directory, which also
    // covers entries written with a data descriptor.
    if (!fits(archive.size(), localOffset, kLocalHeaderSize)) return fail(kNotValid);
    ByteReader local(archive.subspan(localOffset, kLocalHeaderSize));
    if (local.get32() != kLocalHeaderSignature) return fail(kNotValid);
    local.skip(22);  // versions, flags, method, time, date, CRC and sizes: the central ones count
    const std::uint16_t localNameSize = local.get16();
    const std::uint16_t localExtraSize = local.get16();
    const std::uint64_t dataOffset = localOffset + kLocalHeaderSize + localNameSize + localExtraSize;
    if (!fits(archive.size(), dataOffset, compressedSize)) return fail(kNotValid);
    entry.data = archive.subspan(dataOffset, compressedSize);

    entries.push_back(std::move(entry));
    pos += recordSize;
  }
  return entries;
}

Status checkEntryExtractable(const ZipEntry& entry) {
  if (entry.method != kMethodStored && entry.method != kMethodDeflate) {
    return fail(kUnsupportedMethod);
  }
  if (entry.encrypted) return fail(kEncrypted);
  const std::uint64_t compressedSize = entry.data.size();
  if (entry.method == kMethodStored || isEmptyDeflate(entry)) {
    if (entry.uncompressedSize != compressedSize) return fail(kNotValid);
  } else if (entry.uncompressedSize / kMaxInflateRatio > compressedSize) {
    return fail(kNotValid);
  }
  return {};
}

Status extractZipEntry(const ZipEntry& entry, std::string& out, libdeflate_decompressor* decompressor) {
  out.clear();
  if (auto extractable = checkEntryExtractable(entry); !extractable) return extractable;
  const std::size_t compressedSize = entry.data.size();
  if (entry.method == kMethodStored || isEmptyDeflate(entry)) {
    out.assign(reinterpret_cast<const char*>(entry.data.data()), compressedSize);
  } else {
    Decompressor own;
    if (decompressor == nullptr) own = makeDecompressor();
    libdeflate_decompressor* inflater = decompressor != nullptr ? decompressor : own.get();
    if (inflater == nullptr) return fail(kOutOfMemory);
    // The output buffer holds exactly the declared size: data that inflates to more
    // (insufficient space) or fewer bytes (short output) is refused.
    libdeflate_result result = LIBDEFLATE_BAD_DATA;
    // The lambda's own size argument is not used: g++ 12's library passes the string's
    // capacity there when the string is reused, not the size asked for.
    const std::size_t size = entry.uncompressedSize;
    out.resize_and_overwrite(size, [&](char* buffer, std::size_t) {
      adviseHugePages(buffer, size);
      result = libdeflate_deflate_decompress(inflater, entry.data.data(), compressedSize, buffer,
                                             size, nullptr);
      return size;
    });
    if (result != LIBDEFLATE_SUCCESS) {
      out.clear();
      if (result == LIBDEFLATE_BAD_DATA) return fail(kCorruptDeflate);
      return fail(kNotValid);
    }
  }
  if (libdeflate_crc32(0, out.data(), out.size()) != entry.crc32) {
    out.clear();
    return fail(kChecksum);
  }
  return {};
}

}  // namespace xs
