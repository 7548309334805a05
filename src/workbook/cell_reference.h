#pragma once
// Checking the cell references of a worksheet's sheet data.

#include <string>
#include <string_view>

#include "base/failure.h"

namespace xs {

// Checks one cell reference (such as B7 or $AA$10): a column of letters no further than XFD
// and a row from 1 to 1,048,576.
[[nodiscard]] Status checkCellReference(std::string_view reference);

}  // namespace xs
