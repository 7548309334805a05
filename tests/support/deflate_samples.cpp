#include "support/deflate_samples.h"

#include <gtest/gtest.h>

#include "zip/deflate_stream.h"

namespace xs {

std::string deflated(std::string_view text, int level) {
  std::string out;
  auto writer = DeflateWriter::open(
      [&](std::span<const unsigned char> piece) -> Status {
        out.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        return {};
      },
      level);
  EXPECT_TRUE(writer);
  EXPECT_TRUE(writer->write(text));
  EXPECT_TRUE(writer->finish());
  return out;
}

std::string sampleText(std::size_t rows) {
  std::string text = "<?xml version=\"1.0\"?><worksheet><sheetData>";
  for (std::size_t r = 1; r <= rows; ++r) {
    text += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
            std::to_string(r * 7919 % 10007) + "</v></c></row>";
  }
  return text + "</sheetData></worksheet>";
}

ZipEntry entryOf(const std::string& data, std::uint32_t crc, std::uint64_t size,
                 std::uint16_t method) {
  ZipEntry entry;
  entry.name = "e";
  entry.method = method;
  entry.crc32 = crc;
  entry.uncompressedSize = size;
  entry.data = {reinterpret_cast<const unsigned char*>(data.data()), data.size()};
  return entry;
}

}  // namespace xs
