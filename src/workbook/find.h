#pragma once
// Finding a worksheet by its sheet name.

#include <string_view>

#include "base/failure.h"
#include "workbook/workbook.h"

namespace xs {

// Returns the loaded worksheet named sheetName (compared under Unicode simple case
// folding), loading it on first use: its text is read, its root start tag and extension
// list located and its cell references checked.
[[nodiscard]] Result<Worksheet*> findWorksheet(Workbook& workbook, std::string_view sheetName);

}  // namespace xs
