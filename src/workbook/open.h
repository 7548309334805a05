#pragma once
// Opening a workbook file into memory.

#include <cstdint>
#include <string_view>

#include "base/failure.h"
#include "workbook/workbook.h"

namespace xs {

// The limit on the total declared uncompressed size of the archive's entries.
inline constexpr std::uint64_t kUnzipSizeLimit = 16777216000;

// Reads the file at path (an encrypted package is decrypted with the empty password), checks
// and indexes every entry of the archive, and builds the sheet map.
[[nodiscard]] Result<Workbook> openWorkbook(std::string_view path);

// The part name under which an archive entry is held: backslashes become "/", and the
// content-types and shared-strings parts get their usual letter case.
std::string partNameOf(std::string_view entryName);

}  // namespace xs
