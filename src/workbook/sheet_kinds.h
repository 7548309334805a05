#pragma once
// What kind of sheet each entry of the sheet map is: what a read-only listing of the workbook
// needs.

#include <string_view>
#include <vector>

#include "base/failure.h"
#include "workbook/content_type_entries.h"
#include "workbook/workbook.h"

namespace xs {

enum class SheetKind { kWorksheet, kChartsheet, kDialogsheet, kMacrosheet };

// The kind of the sheet held in the part partName: the kind its content type names (see
// contentTypeOf), or, where that names no kind of sheet, the kind of the folder it is in
// (xl/chartsheets/, xl/dialogsheets/, xl/macrosheets/, in any letter case), a worksheet
// elsewhere. The one rule for the listing and for the worksheet lookup.
SheetKind sheetKindOf(const ContentTypes& types, std::string_view partName);

// The kind of each sheet of workbook.sheets, in the same order (sheetKindOf).
[[nodiscard]] Result<std::vector<SheetKind>> sheetKinds(const Workbook& workbook);

// The kind as a user reads it ("chart sheet").
std::string_view sheetKindName(SheetKind kind);

}  // namespace xs
