#pragma once
// Writing a ZIP archive sequentially through a sink: every entry Deflate, DOS date and time
// zero, zip64 records where sizes, offsets or the entry count need them.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "base/failure.h"

namespace xs {

class ZipWriter {
 public:
  // The sink receives the archive's bytes in order; a failure it returns ends the writing.
  using Sink = std::function<Status(std::span<const unsigned char>)>;

  // The values from which zip64 records are written. The defaults are the format's own;
  // tests lower them to exercise the zip64 records on small archives.
  struct Zip64Limits {
    // An entry's sizes and offset, the central directory's size and offset.
    std::uint64_t size = 0xFFFFFFFF;
    // The number of entries.
    std::uint64_t entries = 0xFFFF;
  };

  // level: the compression level used by addData: libdeflate's, and zlib's same level for
  // a text below 32 KiB.
  ZipWriter(Sink sink, int level);
  ZipWriter(Sink sink, int level, Zip64Limits limits);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Adds an entry whose Deflate data is at hand, copying it without recompression.
  [[nodiscard]] Status addDeflated(std::string_view name, std::span<const unsigned char> deflated,
                                   std::uint32_t crc32, std::uint64_t uncompressedSize);
  // Adds an entry whose raw Deflate data is produced while it is written: the CRC and both
  // sizes are known up front, and produce must hand exactly compressedSize bytes to the sink
  // it is given.
  [[nodiscard]] Status addDeflatedStream(std::string_view name, std::uint32_t crc32,
                                         std::uint64_t uncompressedSize, std::uint64_t compressedSize,
                                         const std::function<Status(const Sink&)>& produce);
  // Adds an entry whose raw Deflate data is produced while it is written and whose compressed
  // size and CRC are learnt only at its end (they go in the data descriptor): produce hands
  // the data to the sink it is given and returns the CRC-32 of the text it compressed, so
  // that the text is read once.
  [[nodiscard]] Status addStreamedDeflate(std::string_view name, std::uint64_t uncompressedSize,
                                          const std::function<Result<std::uint32_t>(const Sink&)>& produce);
  // Compresses data with Deflate and adds it (zlib below 32 KiB, libdeflate from there on).
  [[nodiscard]] Status addData(std::string_view name, std::string_view data);
  // Writes the central directory and the end records; no entry may follow.
  [[nodiscard]] Status finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace xs
