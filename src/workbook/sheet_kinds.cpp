/*
 * Tells what kind each sheet of a workbook is. The content type of its part decides; where that is
 * missing or fits no kind, the folder in the part's name does.
 */
#include "workbook/sheet_kinds.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/ascii.h"
#include "workbook/content_types.h"

namespace xs {

namespace {

// Matching the end covers several full types: one ending in "intlmacrosheet+xml" counts as a macro
// sheet too. The comparison is case-sensitive.
std::optional<SheetKind> kindOfContentType(std::string_view type) {
  if (type.ends_with("worksheet+xml")) return SheetKind::kWorksheet;
  if (type.ends_with("chartsheet+xml")) return SheetKind::kChartsheet;
  if (type.ends_with("dialogsheet+xml")) return SheetKind::kDialogsheet;
  if (type.ends_with("macrosheet+xml")) return SheetKind::kMacrosheet;
  return std::nullopt;
}

// Lower-casing lets "XL/ChartSheets/sheet1.xml" count as a chart sheet; a name with a leading "/"
// matches no folder and gives kWorksheet.
SheetKind kindOfFolder(std::string_view partName) {
  std::string lower = lowerAscii(partName);
  if (lower.starts_with("xl/chartsheets/")) return SheetKind::kChartsheet;
  if (lower.starts_with("xl/dialogsheets/")) return SheetKind::kDialogsheet;
  if (lower.starts_with("xl/macrosheets/")) return SheetKind::kMacrosheet;
  return SheetKind::kWorksheet;
}

}  // namespace

SheetKind sheetKindOf(const ContentTypes& types, std::string_view partName) {
  if (auto type = contentTypeOf(types, partName)) {
    if (auto kind = kindOfContentType(*type)) return *kind;
  }
  return kindOfFolder(partName);
}

Result<std::vector<SheetKind>> sheetKinds(const Workbook& workbook) {
  const auto& types = readContentTypes(workbook);
  if (!types) return std::unexpected(types.error());
  std::vector<SheetKind> kinds;
  kinds.reserve(workbook.sheets.size());
  // One kind per entry, in the map's order, so an index into sheets fits the result too.
  for (const auto& [name, part] : workbook.sheets) kinds.push_back(sheetKindOf(*types, part));
  return kinds;
}

std::string_view sheetKindName(SheetKind kind) {
  switch (kind) {
    case SheetKind::kWorksheet:
      return "worksheet";
    case SheetKind::kChartsheet:
      return "chart sheet";
    case SheetKind::kDialogsheet:
      return "dialog sheet";
    case SheetKind::kMacrosheet:
      return "macro sheet";
  }
  // Reached only by a value outside the enumerators.
  return "sheet";
}

}  // namespace xs
