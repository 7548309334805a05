#pragma once
// Opening a workbook file into memory.

#include <string_view>

#include "base/failure.h"
#include "workbook/workbook.h"

namespace xs {

// Reads the file at path (an encrypted package is decrypted with the empty password), checks
// and indexes every entry of the archive, and builds the sheet map.
[[nodiscard]] Result<Workbook> openWorkbook(std::string_view path);

}  // namespace xs
