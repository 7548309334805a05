#include "zip/zip_reader.h"

#include <libdeflate.h>

#include <cstddef>
#include <memory>
#include <optional>

#include "zip/zip_failures.h"
#include "zip/zip_format.h"
#include "base/huge_pages.h"

namespace xs {

// Layout of the records read here: the .ZIP File Format Specification (APPNOTE), sections
// 4.3.7 (local file header), 4.3.12 (central directory header), 4.3.14 to 4.3.16 (zip64 end
// of central directory record and locator, end of central directory record) and 4.5.3 (zip64
// extended information extra field). All numbers are little-endian.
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



std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t u32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t u64(const unsigned char* p) {
  return static_cast<std::uint64_t>(u32(p)) | (static_cast<std::uint64_t>(u32(p + 4)) << 32);
}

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
    if (p[0] != 'P' || u32(p) != kEndSignature) continue;
    if (u16(p + 20) <= archive.size() - pos - kEndSize) return pos;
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
  const unsigned char* end = archive.data() + *endPos;
  Directory dir{u16(end + 10), u32(end + 12), u32(end + 16)};

  // A zip64 locator right before the end record points to the zip64 end record, whose
  // 64-bit values replace the 16- and 32-bit ones.
  if (*endPos >= kZip64LocatorSize) {
    const unsigned char* locator = end - kZip64LocatorSize;
    if (u32(locator) == kZip64LocatorSignature) {
      const std::uint64_t recordPos = u64(locator + 8);
      if (!fits(*endPos - kZip64LocatorSize, recordPos, kZip64EndSize)) return fail(kNotValid);
      const unsigned char* record = archive.data() + recordPos;
      if (u32(record) != kZip64EndSignature) return fail(kNotValid);
      dir = {u64(record + 32), u64(record + 40), u64(record + 48)};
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
  std::size_t pos = 0;
  while (extra.size() - pos >= 4) {
    const std::uint16_t id = u16(extra.data() + pos);
    const std::size_t length = u16(extra.data() + pos + 2);
    pos += 4;
    if (length > extra.size() - pos) break;
    if (id == kZip64ExtraId) {
      std::size_t fieldPos = pos;
      for (std::uint64_t* field : fields) {
        if (*field != kZip64Marker) continue;
        if (pos + length - fieldPos < 8) return fail(kNotValid);
        *field = u64(extra.data() + fieldPos);
        fieldPos += 8;
      }
      return {};
    }
    pos += length;
  }
  for (std::uint64_t* field : fields) {
    if (*field == kZip64Marker) return fail(kNotValid);
  }
  return {};
}

libdeflate_decompressor* decompressor() {
  struct Free {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
  };
  thread_local std::unique_ptr<libdeflate_decompressor, Free> instance(
      libdeflate_alloc_decompressor());
  return instance.get();
}

}  // namespace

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
    const unsigned char* header = base + pos;
    if (u32(header) != kCentralHeaderSignature) return fail(kNotValid);
    const std::size_t nameSize = u16(header + 28);
    const std::size_t extraSize = u16(header + 30);
    const std::size_t commentSize = u16(header + 32);
    const std::size_t recordSize = kCentralHeaderSize + nameSize + extraSize + commentSize;
    if (directoryEnd - pos < recordSize) return fail(kNotValid);

    ZipEntry entry;
    entry.name.assign(reinterpret_cast<const char*>(header + kCentralHeaderSize), nameSize);
    entry.encrypted = (u16(header + 8) & kFlagEncrypted) != 0;
    entry.method = u16(header + 10);
    entry.crc32 = u32(header + 16);
    std::uint64_t compressedSize = u32(header + 20);
    entry.uncompressedSize = u32(header + 24);
    std::uint64_t localOffset = u32(header + 42);
    auto extra = archive.subspan(pos + kCentralHeaderSize + nameSize, extraSize);
    if (auto applied = applyZip64Extra(extra, entry.uncompressedSize, compressedSize, localOffset);
        !applied) {
      return std::unexpected(applied.error());
    }

    // The data follows the local header, whose name and extra field lengths may differ
    // from the central ones. Sizes always come from the central directory, which also
    // covers entries written with a data descriptor.
    if (!fits(archive.size(), localOffset, kLocalHeaderSize)) return fail(kNotValid);
    const unsigned char* local = base + localOffset;
    if (u32(local) != kLocalHeaderSignature) return fail(kNotValid);
    const std::uint64_t dataOffset =
        localOffset + kLocalHeaderSize + u16(local + 26) + u16(local + 28);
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

Status extractZipEntry(const ZipEntry& entry, std::string& out) {
  out.clear();
  if (auto extractable = checkEntryExtractable(entry); !extractable) return extractable;
  const std::size_t compressedSize = entry.data.size();
  if (entry.method == kMethodStored || isEmptyDeflate(entry)) {
    out.assign(reinterpret_cast<const char*>(entry.data.data()), compressedSize);
  } else {
    libdeflate_decompressor* inflater = decompressor();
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
