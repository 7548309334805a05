#pragma once
// Reading streams out of a compound file (MS-CFB), the container that holds an encrypted
// package. Only what decryption needs is read: the streams among the root storage's
// children. Every index, chain and size in the file is untrusted: a bad structure is a
// failure, never a read out of bounds, an endless loop or an allocation beyond the file's size.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/failure.h"

namespace xs {

class CompoundFile {
 public:
  // Reads the header, the sector allocation table (with the DIFAT chain past the header's 109
  // entries), the directory and the mini stream's allocation table. The bytes must outlive
  // the object.
  [[nodiscard]] static Result<CompoundFile> read(std::span<const unsigned char> file);

  // The whole stream with this name among the root storage's children. Names are compared as
  // the compound file compares them: ASCII letters without regard to case.
  [[nodiscard]] Result<std::vector<unsigned char>> stream(std::string_view name) const;

 private:
  // The fields of a directory entry that reading a stream needs.
  struct Entry {
    std::span<const unsigned char> name;  // UTF-16LE, without the terminating null
    std::uint8_t type = 0;
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    std::uint32_t child = 0;
    std::uint32_t start = 0;
    std::uint64_t size = 0;
  };

  CompoundFile() = default;
  [[nodiscard]] Status readHeader();
  [[nodiscard]] Status readFat();
  [[nodiscard]] Status readDirectory();
  [[nodiscard]] Status findRootChildren();
  Entry entry(std::uint32_t id) const;

  [[nodiscard]] Result<std::span<const unsigned char>> sector(std::uint32_t id,
                                                              std::size_t length) const;
  [[nodiscard]] Result<std::vector<std::uint32_t>> chain(const std::vector<std::uint32_t>& table,
                                                         std::uint32_t start,
                                                         std::size_t sectorCount) const;
  [[nodiscard]] Result<std::vector<unsigned char>> readChain(std::uint32_t start) const;
  [[nodiscard]] Result<std::vector<unsigned char>> readStream(std::uint32_t start,
                                                              std::uint64_t size) const;
  [[nodiscard]] Result<std::vector<unsigned char>> readMiniStream(std::uint32_t start,
                                                                  std::uint64_t size) const;

  std::span<const unsigned char> file_;
  std::uint16_t majorVersion_ = 0;
  std::size_t sectorSize_ = 0;
  std::size_t sectorCount_ = 0;  // sectors that begin inside the file
  std::uint32_t fatSectorCount_ = 0;
  std::uint32_t firstDirectorySector_ = 0;
  std::uint32_t firstMiniFatSector_ = 0;
  std::uint32_t firstDifatSector_ = 0;
  std::span<const unsigned char> headerDifat_;  // the header's 109 FAT sector indexes
  std::vector<std::uint32_t> fat_;
  std::vector<std::uint32_t> miniFat_;
  std::vector<unsigned char> directory_;
  std::vector<std::uint32_t> rootChildren_;
};

}  // namespace xs
