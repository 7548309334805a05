#include "crypto/compound_file.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include "base/ascii.h"
#include "base/byte_order.h"
#include "crypto/crypto_failures.h"

namespace xs {

using namespace crypto_failures;

namespace {

constexpr unsigned char kSignature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t kHeaderDifatEntries = 109;
constexpr std::size_t kEntrySize = 128;
constexpr std::size_t kMiniSectorSize = 64;
constexpr std::uint16_t kMiniSectorShift = 6;
constexpr std::uint32_t kMiniStreamCutoff = 4096;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kNoEntry = 0xFFFFFFFF;
constexpr std::uint8_t kStreamEntry = 2;
constexpr std::uint8_t kRootEntry = 5;
constexpr std::uint16_t kByteOrderMark = 0xFFFE;
constexpr std::size_t kSectorIndexSize = 4;

// Widths of the record fields that are read past rather than used.
constexpr std::size_t kClassIdSize = 16;
constexpr std::size_t kHeaderReservedSize = 6;
constexpr std::size_t kEntryNameSize = 64;
constexpr std::size_t kFileTimeSize = 8;

void appendEntries(std::vector<std::uint32_t>& table, std::span<const unsigned char> bytes) {
  ByteReader in(bytes);
  while (in.remaining() >= kSectorIndexSize) table.push_back(in.get32());
}

// Compares a UTF-16LE directory name with an ASCII name, ASCII letters without case.
bool sameName(std::span<const unsigned char> utf16, std::string_view name) {
  if (utf16.size() != name.size() * 2) return false;
  ByteReader units(utf16);
  for (char c : name) {
    char16_t unit = units.get16();
    if (unit >= 0x80 || lowerAscii(static_cast<char>(unit)) != lowerAscii(c))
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

// The header's fields in order. Those not needed are read past by name.
Status CompoundFile::readHeader() {
  if (file_.size() < kHeaderSize) return fail(kBadHeader);
  ByteReader in(file_.first(kHeaderSize));
  auto signature = in.getBytes(std::size(kSignature));
  [[maybe_unused]] auto classId = in.getBytes(kClassIdSize);
  [[maybe_unused]] std::uint16_t minorVersion = in.get16();
  majorVersion_ = in.get16();
  std::uint16_t byteOrder = in.get16();
  std::uint16_t sectorShift = in.get16();
  std::uint16_t miniSectorShift = in.get16();
  in.skip(kHeaderReservedSize);
  [[maybe_unused]] std::uint32_t directorySectorCount = in.get32();
  fatSectorCount_ = in.get32();
  firstDirectorySector_ = in.get32();
  [[maybe_unused]] std::uint32_t transactionSignature = in.get32();
  std::uint32_t miniStreamCutoff = in.get32();
  firstMiniFatSector_ = in.get32();
  [[maybe_unused]] std::uint32_t miniFatSectorCount = in.get32();
  firstDifatSector_ = in.get32();
  [[maybe_unused]] std::uint32_t difatSectorCount = in.get32();
  headerDifat_ = in.getBytes(kHeaderDifatEntries * kSectorIndexSize);
  if (!std::equal(signature.begin(), signature.end(), std::begin(kSignature)))
    return fail(kBadHeader);
  // Version 3 has 512-byte sectors, version 4 sectors of 4,096 bytes.
  bool shiftFitsVersion =
      (majorVersion_ == 3 && sectorShift == 9) || (majorVersion_ == 4 && sectorShift == 12);
  if (byteOrder != kByteOrderMark || !shiftFitsVersion || miniSectorShift != kMiniSectorShift ||
      miniStreamCutoff != kMiniStreamCutoff)
    return fail(kBadHeader);
  sectorSize_ = std::size_t{1} << sectorShift;
  // The header fills the first sector; sector 0 follows it.
  if (file_.size() < sectorSize_) return fail(kBadHeader);
  sectorCount_ = (file_.size() - sectorSize_ + sectorSize_ - 1) / sectorSize_;
  return {};
}

Status CompoundFile::readFat() {
  // The FAT sectors are listed by the header's first 109 DIFAT entries, then by a chain of
  // DIFAT sectors, each ending with the index of the next.
  std::size_t fatSectorCount = fatSectorCount_;
  if (fatSectorCount > sectorCount_) return fail(kBadHeader);
  std::vector<std::uint32_t> fatSectors;
  fatSectors.reserve(fatSectorCount);
  ByteReader headerDifat(headerDifat_);
  while (fatSectors.size() < std::min(fatSectorCount, kHeaderDifatEntries))
    fatSectors.push_back(headerDifat.get32());

  const std::size_t entriesPerDifatSector = sectorSize_ / kSectorIndexSize - 1;
  std::vector<bool> seen(sectorCount_);
  std::uint32_t next = firstDifatSector_;
  while (fatSectors.size() < fatSectorCount) {
    auto bytes = sector(next, sectorSize_);
    if (!bytes) return std::unexpected(bytes.error());
    if (seen[next]) return fail(kChainLoops);
    seen[next] = true;
    ByteReader difat(*bytes);
    for (std::size_t i = 0; i < entriesPerDifatSector; ++i) {
      std::uint32_t id = difat.get32();
      if (fatSectors.size() < fatSectorCount) fatSectors.push_back(id);
    }
    next = difat.get32();
  }

  fat_.reserve(fatSectorCount * sectorSize_ / kSectorIndexSize);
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
  if (directory_.empty() || entry(0).type != kRootEntry) return fail(kBadDirectory);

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
    if (id == 0 || id >= entryCount) return fail(kBadDirectory);
    if (seen[id]) return fail(kDirectoryLoops);
    seen[id] = true;
    rootChildren_.push_back(id);
    Entry child = entry(id);
    pending.push_back(child.left);
    pending.push_back(child.right);
  }
  return {};
}

// A directory entry's fields in order. Those not needed are read past by name.
CompoundFile::Entry CompoundFile::entry(std::uint32_t id) const {
  const std::span<const unsigned char> directory(directory_);
  ByteReader in(directory.subspan(std::size_t{id} * kEntrySize, kEntrySize));
  auto nameField = in.getBytes(kEntryNameSize);
  // The name's length counts bytes with the terminating null.
  std::size_t nameLength = in.get16();
  nameLength = nameLength >= 2 && nameLength <= kEntryNameSize ? nameLength - 2 : 0;
  Entry result;
  result.name = nameField.first(nameLength & ~std::size_t{1});
  result.type = in.get8();
  [[maybe_unused]] std::uint8_t colour = in.get8();
  result.left = in.get32();
  result.right = in.get32();
  result.child = in.get32();
  [[maybe_unused]] auto classId = in.getBytes(kClassIdSize);
  [[maybe_unused]] std::uint32_t stateBits = in.get32();
  [[maybe_unused]] auto creationTime = in.getBytes(kFileTimeSize);
  [[maybe_unused]] auto modificationTime = in.getBytes(kFileTimeSize);
  result.start = in.get32();
  std::uint32_t sizeLow = in.get32();
  std::uint32_t sizeHigh = in.get32();
  // Older writers of version 3 files left garbage in the size's high half.
  result.size = majorVersion_ == 3 ? sizeLow : std::uint64_t{sizeHigh} << 32 | sizeLow;
  return result;
}

Result<std::vector<unsigned char>> CompoundFile::stream(std::string_view name) const {
  for (std::uint32_t id : rootChildren_) {
    Entry found = entry(id);
    if (found.type != kStreamEntry || !sameName(found.name, name)) continue;
    if (found.size < kMiniStreamCutoff) return readMiniStream(found.start, found.size);
    return readStream(found.start, found.size);
  }
  return fail(std::string(kNoStream) + std::string(name));
}

// The bytes of a sector; only the first `length` of them need to lie inside the file.
Result<std::span<const unsigned char>> CompoundFile::sector(std::uint32_t id,
                                                            std::size_t length) const {
  if (id >= sectorCount_) return fail(kSectorOutOfRange);
  std::size_t offset = (std::size_t{id} + 1) * sectorSize_;
  if (file_.size() - offset < length) return fail(kSectorPastTheEnd);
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
    if (id >= sectorCount || id >= table.size()) return fail(kSectorOutOfRange);
    if (seen[id]) return fail(kChainLoops);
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
  if (size > file_.size()) return fail(kStreamLargerThanFile);
  auto sectors = chain(fat_, start, sectorCount_);
  if (!sectors) return std::unexpected(sectors.error());
  if (sectors->size() * sectorSize_ < size) return fail(kChainTooShort);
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
  if (sectors->size() * kMiniSectorSize < size) return fail(kChainTooShort);
  std::vector<unsigned char> bytes;
  bytes.reserve(size);
  for (std::uint32_t id : *sectors) {
    if (bytes.size() == size) break;
    std::size_t offset = std::size_t{id} * kMiniSectorSize;
    std::size_t length = std::min<std::uint64_t>(kMiniSectorSize, size - bytes.size());
    if (miniStream->size() - offset < length) return fail(kSectorOutOfRange);
    bytes.insert(bytes.end(), miniStream->begin() + offset, miniStream->begin() + offset + length);
  }
  return bytes;
}

}  // namespace xs
