#include "workbook/find.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "workbook/content_types.h"
#include "workbook/sheet_kinds.h"
#include "workbook/sheet_name.h"
#include "workbook/worksheet_reader.h"
#include "xml/xml.h"
#include "zip/zip_reader.h"

namespace xs {

namespace {

// The position in the sheet map of the sheet named sheetName, its name checked first; the
// lookup open kept where it was for the same name.
Result<std::optional<std::size_t>> lookUpSheet(const Workbook& workbook, std::string_view sheetName) {
  if (workbook.lookedUp && workbook.lookedUp->name == sheetName) return workbook.lookedUp->index;
  if (auto checked = checkSheetName(sheetName); !checked) return std::unexpected(checked.error());
  return sheetIndexOf(workbook, sheetName);
}

// The part of the sheet named sheetName.
Result<const std::string*> sheetPart(const Workbook& workbook, std::string_view sheetName) {
  auto index = lookUpSheet(workbook, sheetName);
  if (!index) return std::unexpected(index.error());
  if (!*index) return fail("sheet " + std::string(sheetName) + " does not exist");
  return &workbook.sheets[**index].second;
}

// Whether the part holds a sheet of another kind than a worksheet. A content-types part that
// can't be read gives no part a content type here; the save reports its failure.
bool isOtherSheetKind(const Workbook& workbook, std::string_view partName) {
  const auto& types = readContentTypes(workbook);
  return sheetKindOf(types ? *types : ContentTypes{}, partName) != SheetKind::kWorksheet;
}

}  // namespace

std::optional<std::string> lookUpSheetToLoad(Workbook& workbook, std::string_view sheetName) {
  workbook.lookedUp = Workbook::SheetLookup{std::string(sheetName), lookUpSheet(workbook, sheetName)};
  auto part = sheetPart(workbook, sheetName);
  if (!part || workbook.worksheets.contains(**part) || isOtherSheetKind(workbook, **part)) {
    return std::nullopt;
  }
  return **part;
}

Result<Worksheet*> findWorksheet(Workbook& workbook, std::string_view sheetName,
                                 std::size_t window, const XmlParserOptions& parserOptions) {
  auto partName = sheetPart(workbook, sheetName);
  if (!partName) return std::unexpected(partName.error());
  if (auto loaded = workbook.worksheets.find(**partName); loaded != workbook.worksheets.end()) {
    return &loaded->second;
  }
  if (isOtherSheetKind(workbook, **partName)) {
    return fail("sheet " + std::string(sheetName) + " is not a worksheet");
  }

  Worksheet sheet;
  sheet.partName = **partName;
  // Loading reads the whole entry and checks it, the entry open left unchecked included.
  if (auto loaded = readWorksheet(workbook, sheet, window, CellCheck::kChecked, parserOptions); !loaded) {
    return std::unexpected(loaded.error());
  }
  if (workbook.uncheckedPart == sheet.partName) workbook.uncheckedPart.clear();
  auto [entry, inserted] = workbook.worksheets.emplace(sheet.partName, std::move(sheet));
  return &entry->second;
}

}  // namespace xs
