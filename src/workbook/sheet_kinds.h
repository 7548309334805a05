#pragma once
// What kind of sheet each entry of the sheet map is, and finding a sheet by name without
// loading it: what a read-only listing of the workbook needs.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "workbook/workbook.h"

namespace xs {

enum class SheetKind { worksheet, chartsheet, dialogsheet, macrosheet };

// The kind of each sheet of workbook.sheets, in the same order: from the part's content type
// in [Content_Types].xml, or, where it has none there, from the folder the part is in.
[[nodiscard]] Result<std::vector<SheetKind>> sheetKinds(const Workbook& workbook);

// The kind as a user reads it ("chart sheet").
std::string_view sheetKindName(SheetKind kind);

// The position in workbook.sheets of the sheet named name (compared under Unicode simple
// case folding, as a spreadsheet application compares sheet names), or nullopt; a failure
// only when that needs ICU and it can't be loaded.
[[nodiscard]] Result<std::optional<std::size_t>> sheetIndexOf(const Workbook& workbook, std::string_view name);

}  // namespace xs
