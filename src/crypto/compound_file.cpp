#include "crypto/compound_file.h"
#include "base/ascii.h"

#include <algorithm>
#include <string>

namespace xs {

namespace {

constexpr unsigned char kSignature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t kHeaderDifatOffset = 76;
constexpr std::size_t kHeaderDifatEntries = 109;
constexpr std::size_t kEntrySize = 128;
constexpr std::size_t kMiniSectorSize = 64;
constexpr std::uint32_t kMiniStreamCutoff = 4096;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kNoEntry = 0xFFFFFFFF;
constexpr std::uint8_t kStreamEntry = 2;
constexpr std::uint8_t kRootEntry = 5;

constexpr std::string_view kBadHeader = "compound file: bad header";
constexpr std::string_view kBadDirectory = "compound file: bad directory";
constexpr std::string_view kOutOfRange = "compound file: sector index out of range";
constexpr std::string_view kLoop = "compound file: sector chain loops";
constexpr std::string_view kShortChain = "compound file: sector chain too short";

std::uint16_t le16(std::span<const unsigned char> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::uint32_t le32(std::span<const unsigned char> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(le16(bytes, at)) |
         static_cast<std::uint32_t>(le16(bytes, at + 2)) << 16;
}

std::uint64_t le64(std::span<const unsigned char> bytes, std::size_t at) {
  return static_cast<std::uint64_t>(le32(bytes, at)) |
         static_cast<std::uint64_t>(le32(bytes, at + 4)) << 32;
}

void appendEntries(std::vector<std::uint32_t>& table, std::span<const unsigned char> bytes) {
  for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) table.push_back(le32(bytes, at));
}

// Compares a UTF-16LE directory name with an ASCII name, ASCII letters without case.
bool sameName(std::span<const unsigned char> utf16, std::string_view name) {
  if (utf16.size() != name.size() * 2) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char16_t unit = le16(utf16, 2 * i);
    if (unit >= 0x80 || lowerAscii(static_cast<char>(unit)) != lowerAscii(name[i]))
      return false;
  }
  return true;
}

}  // namespace

Result<CompoundFile> CompoundFile::read(std::span<const unsigned char> file) {
  CompoundFile compound;
  compound.file_ = file;
  if (auto status = compound.readHeader(); !status) return std::unexpected(status.error());
  if (auto status = compound.readFat(); !status) return std::unexpected(status.error());
  if (auto status = compound.readDirectory(); !status) return std::unexpected(status.error());
  if (auto status = compound.findRootChildren(); !status) return std::unexpected(status.error());
  return compound;
}

Status CompoundFile::readHeader() {
  if (file_.size() < kHeaderSize ||
      !std::equal(std::begin(kSignature), std::end(kSignature), file_.begin()))
    return fail(std::string(kBadHeader));
  majorVersion_ = le16(file_, 26);
  std::uint16_t byteOrder = le16(file_, 28);
  std::uint16_t sectorShift = le16(file_, 30);
  std::uint16_t miniSectorShift = le16(file_, 32);
  // Version 3 has 512-byte sectors, version 4 sectors of 4,096 bytes.
  bool shiftFitsVersion =
      (majorVersion_ == 3 && sectorShift == 9) || (majorVersion_ == 4 && sectorShift == 12);
  if (byteOrder != 0xFFFE || !shiftFitsVersion || miniSectorShift != 6 ||
      le32(file_, 56) != kMiniStreamCutoff)
    return fail(std::string(kBadHeader));
  sectorSize_ = std::size_t{1} << sectorShift;
  // The header fills the first sector; sector 0 follows it.
  if (file_.size() < sectorSize_) return fail(std::string(kBadHeader));
  sectorCount_ = (file_.size() - sectorSize_ + sectorSize_ - 1) / sectorSize_;
  firstDirectorySector_ = le32(file_, 48);
  firstMiniFatSector_ = le32(file_, 60);
  return {};
}

Status CompoundFile::readFat() {
  // The FAT sectors are listed by the header's first 109 DIFAT entries, then by a chain of
  // DIFAT sectors, each ending with the index of the next.
  std::size_t fatSectorCount = le32(file_, 44);
  if (fatSectorCount > sectorCount_) return fail(std::string(kBadHeader));
  std::vector<std::uint32_t> fatSectors;
  fatSectors.reserve(fatSectorCount);
  for (std::size_t i = 0; i < std::min(fatSectorCount, kHeaderDifatEntries); ++i)
    fatSectors.push_back(le32(file_, kHeaderDifatOffset + 4 * i));

  const std::size_t entriesPerDifatSector = sectorSize_ / 4 - 1;
  std::vector<bool> seen(sectorCount_);
  std::uint32_t next = le32(file_, 68);
  while (fatSectors.size() < fatSectorCount) {
    auto bytes = sector(next, sectorSize_);
    if (!bytes) return std::unexpected(bytes.error());
    if (seen[next]) return fail(std::string(kLoop));
    seen[next] = true;
    for (std::size_t i = 0; i < entriesPerDifatSector && fatSectors.size() < fatSectorCount; ++i)
      fatSectors.push_back(le32(*bytes, 4 * i));
    next = le32(*bytes, 4 * entriesPerDifatSector);
  }

  fat_.reserve(fatSectorCount * sectorSize_ / 4);
  for (std::uint32_t id : fatSectors) {
    auto bytes = sector(id, sectorSize_);
    if (!bytes) return std::unexpected(bytes.error());
    appendEntries(fat_, *bytes);
  }
  return {};
}

Status CompoundFile::readDirectory() {
  auto directory = readChain(firstDirectorySector_);
  if (!directory) return std::unexpected(directory.error());
  directory_ = std::move(*directory);
  directory_.resize(directory_.size() / kEntrySize * kEntrySize);
  if (directory_.empty() || entry(0).type != kRootEntry) return fail(std::string(kBadDirectory));

  if (firstMiniFatSector_ != kEndOfChain) {
    auto miniFat = readChain(firstMiniFatSector_);
    if (!miniFat) return std::unexpected(miniFat.error());
    appendEntries(miniFat_, *miniFat);
  }
  return {};
}

// The root storage's children form a red-black tree of directory entries, linked by their
// left and right siblings from the root entry's child.
Status CompoundFile::findRootChildren() {
  const std::size_t entryCount = directory_.size() / kEntrySize;
  std::vector<bool> seen(entryCount);
  std::vector<std::uint32_t> pending{entry(0).child};
  while (!pending.empty()) {
    std::uint32_t id = pending.back();
    pending.pop_back();
    if (id == kNoEntry) continue;
    if (id == 0 || id >= entryCount) return fail(std::string(kBadDirectory));
    if (seen[id]) return fail("compound file: directory tree loops");
    seen[id] = true;
    rootChildren_.push_back(id);
    Entry child = entry(id);
    pending.push_back(child.left);
    pending.push_back(child.right);
  }
  return {};
}

CompoundFile::Entry CompoundFile::entry(std::uint32_t id) const {
  auto bytes = std::span(directory_).subspan(std::size_t{id} * kEntrySize, kEntrySize);
  // The name's length counts bytes with the terminating null.
  std::size_t nameLength = le16(bytes, 64);
  nameLength = nameLength >= 2 && nameLength <= 64 ? nameLength - 2 : 0;
  Entry result;
  result.name = bytes.first(nameLength & ~std::size_t{1});
  result.type = bytes[66];
  result.left = le32(bytes, 68);
  result.right = le32(bytes, 72);
  result.child = le32(bytes, 76);
  result.start = le32(bytes, 116);
  // Older writers of version 3 files left garbage in the size's high half.
  result.size = majorVersion_ == 3 ? le32(bytes, 120) : le64(bytes, 120);
  return result;
}

Result<std::vector<unsigned char>> CompoundFile::stream(std::string_view name) const {
  for (std::uint32_t id : rootChildren_) {
    Entry found = entry(id);
    if (found.type != kStreamEntry || !sameName(found.name, name)) continue;
    if (found.size < kMiniStreamCutoff) return readMiniStream(found.start, found.size);
    return readStream(found.start, found.size);
  }
  return fail("compound file: no stream " + std::string(name));
}

// The bytes of a sector; only the first `length` of them need to lie inside the file.
Result<std::span<const unsigned char>> CompoundFile::sector(std::uint32_t id,
                                                            std::size_t length) const {
  if (id >= sectorCount_) return fail(std::string(kOutOfRange));
  std::size_t offset = (std::size_t{id} + 1) * sectorSize_;
  if (file_.size() - offset < length) return fail("compound file: sector past the end of the file");
  return file_.subspan(offset, length);
}

// Follows a chain through an allocation table to its end. A chain that comes back to a
// sector it has passed loops; the number of sectors bounds the walk.
Result<std::vector<std::uint32_t>> CompoundFile::chain(const std::vector<std::uint32_t>& table,
                                                       std::uint32_t start,
                                                       std::size_t sectorCount) const {
  std::vector<std::uint32_t> sectors;
  std::vector<bool> seen(sectorCount);
  for (std::uint32_t id = start; id != kEndOfChain; id = table[id]) {
    if (id >= sectorCount || id >= table.size()) return fail(std::string(kOutOfRange));
    if (seen[id]) return fail(std::string(kLoop));
    seen[id] = true;
    sectors.push_back(id);
  }
  return sectors;
}

// The whole sectors of a chain, for the directory and the mini stream's table.
Result<std::vector<unsigned char>> CompoundFile::readChain(std::uint32_t start) const {
  auto sectors = chain(fat_, start, sectorCount_);
  if (!sectors) return std::unexpected(sectors.error());
  std::vector<unsigned char> bytes;
  bytes.reserve(sectors->size() * sectorSize_);
  for (std::uint32_t id : *sectors) {
    auto data = sector(id, sectorSize_);
    if (!data) return std::unexpected(data.error());
    bytes.insert(bytes.end(), data->begin(), data->end());
  }
  return bytes;
}

// A stream of the given size held in regular sectors; the last sector may end early.
Result<std::vector<unsigned char>> CompoundFile::readStream(std::uint32_t start,
                                                            std::uint64_t size) const {
  if (size == 0) return std::vector<unsigned char>();
  if (size > file_.size()) return fail("compound file: stream larger than the file");
  auto sectors = chain(fat_, start, sectorCount_);
  if (!sectors) return std::unexpected(sectors.error());
  if (sectors->size() * sectorSize_ < size) return fail(std::string(kShortChain));
  std::vector<unsigned char> bytes;
  bytes.reserve(size);
  for (std::uint32_t id : *sectors) {
    if (bytes.size() == size) break;
    auto data = sector(id, std::min<std::uint64_t>(sectorSize_, size - bytes.size()));
    if (!data) return std::unexpected(data.error());
    bytes.insert(bytes.end(), data->begin(), data->end());
  }
  return bytes;
}

// A stream smaller than the cutoff, held in 64-byte sectors of the mini stream, which is in
// turn the root entry's stream.
Result<std::vector<unsigned char>> CompoundFile::readMiniStream(std::uint32_t start,
                                                                std::uint64_t size) const {
  if (size == 0) return std::vector<unsigned char>();
  Entry root = entry(0);
  auto miniStream = readStream(root.start, root.size);
  if (!miniStream) return std::unexpected(miniStream.error());
  std::size_t miniSectorCount = (miniStream->size() + kMiniSectorSize - 1) / kMiniSectorSize;
  auto sectors = chain(miniFat_, start, miniSectorCount);
  if (!sectors) return std::unexpected(sectors.error());
  if (sectors->size() * kMiniSectorSize < size) return fail(std::string(kShortChain));
  std::vector<unsigned char> bytes;
  bytes.reserve(size);
  for (std::uint32_t id : *sectors) {
    if (bytes.size() == size) break;
    std::size_t offset = std::size_t{id} * kMiniSectorSize;
    std::size_t length = std::min<std::uint64_t>(kMiniSectorSize, size - bytes.size());
    if (miniStream->size() - offset < length) return fail(std::string(kOutOfRange));
    bytes.insert(bytes.end(), miniStream->begin() + offset, miniStream->begin() + offset + length);
  }
  return bytes;
}

}  // namespace xs
