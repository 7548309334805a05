#pragma once
// Raw Deflate data and worksheet-like texts of any length, for the tests of the readers that
// inflate entries.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "zip/zip_reader.h"

namespace xs {

// The text as a raw Deflate stream of the given level, written by the project's DeflateWriter.
std::string deflated(std::string_view text, int level = 6);

// A worksheet text of the given number of rows of one numeric cell each, with cell references.
std::string sampleText(std::size_t rows);

// An entry of the given data (which must outlive it), CRC-32, declared size and method.
ZipEntry entryOf(const std::string& data, std::uint32_t crc, std::uint64_t size,
                 std::uint16_t method = 8);

}  // namespace xs
