#pragma once
// A worksheet's bounds and cell references: the one parse of column letters, and checking
// the cell references of a worksheet's sheet data.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/failure.h"

namespace xs {

// The sheet's bounds: columns A to XFD, rows 1 to 1,048,576.
inline constexpr std::uint32_t kMaxColumn = 16384;
inline constexpr std::uint32_t kMaxRow = 1048576;

// The column number once one more ASCII letter (either case) follows the letters read so far
// (0 before the first): "A" is 1, "Z" 26, "AA" 27. It stops at kMaxColumn + 1, as only
// "beyond the sheet" matters past the last column.
[[nodiscard]] constexpr std::uint32_t appendColumnLetter(std::uint32_t column, char letter) {
  const std::uint32_t next = column * 26 + static_cast<std::uint32_t>((letter | 0x20) - 'a' + 1);
  return next > kMaxColumn ? kMaxColumn + 1 : next;
}

// Checks one cell reference (such as B7 or $AA$10): a column of letters no further than XFD
// and a row from 1 to 1,048,576.
[[nodiscard]] Status checkCellReference(std::string_view reference);

}  // namespace xs
