#pragma once
// A worksheet's bounds and cell references: the one parse of column letters, and checking
// the cell references of a worksheet's sheet data.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/ascii.h"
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

// The row number once one more decimal digit follows the digits read so far (0 before the
// first). It stops at kMaxRow + 1, as only "beyond the sheet" matters past the last row.
[[nodiscard]] constexpr std::uint64_t appendRowDigit(std::uint64_t row, char digit) {
  const std::uint64_t next = row * 10 + static_cast<std::uint64_t>(digit - '0');
  return next > kMaxRow ? kMaxRow + 1 : next;
}

// Whether the reference has the common form, one to three ASCII letters and a row number
// without a leading zero, within the sheet's bounds: such a reference is good without the
// general parse, which a large sheet would otherwise make for each of millions of cells.
[[nodiscard]] constexpr bool isPlainGoodCellReference(std::string_view reference) {
  std::size_t i = 0;
  std::uint32_t column = 0;
  for (; i < reference.size() && i < 3 && isAsciiLetter(reference[i]); ++i) {
    column = appendColumnLetter(column, reference[i]);
  }
  if (i == 0 || i == reference.size() || reference[i] == '0' || !isAsciiDigit(reference[i])) return false;
  std::uint64_t row = 0;
  for (std::size_t digits = 0; i < reference.size(); ++i, ++digits) {
    if (!isAsciiDigit(reference[i]) || digits == 7) return false;
    row = appendRowDigit(row, reference[i]);
  }
  return column <= kMaxColumn && row <= kMaxRow;
}

// Checks one reference not of the common form: the general parse.
[[nodiscard]] Status checkUncommonCellReference(std::string_view reference);

// Checks one cell reference (such as B7 or $AA$10): a column of letters no further than XFD
// and a row from 1 to 1,048,576.
[[nodiscard]] inline Status checkCellReference(std::string_view reference) {
  if (isPlainGoodCellReference(reference)) return {};
  return checkUncommonCellReference(reference);
}

}  // namespace xs
