#pragma once
// Raw Deflate data and worksheet-like texts of any length, for the tests of the readers that
// inflate entries.

#include <cstddef>
#include <string>
#include <string_view>

namespace xs {

// The text as a raw Deflate stream of the given level, written by the project's DeflateWriter.
std::string deflated(std::string_view text, int level = 6);

// A worksheet text of the given number of rows of one numeric cell each, with cell references.
std::string sampleText(std::size_t rows);

}  // namespace xs
