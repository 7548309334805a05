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
Result<std::optional<std::size_t>> lookUpSheet(const Run& run, const Workbook& workbook,
                                               std::string_view sheetName) {
  if (const Run::SheetLookup* kept = run.lookupOf(sheetName)) return kept->index;
  if (auto checked = checkSheetName(sheetName); !checked) return std::unexpected(checked.error());
  return sheetIndexOf(workbook, sheetName);
}

// The part of the sheet named sheetName.
Result<const std::string*> sheetPart(const Run& run, const Workbook& workbook, std::string_view sheetName) {
  auto index = lookUpSheet(run, workbook, sheetName);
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

std::optional<std::string> lookUpSheetToLoad(Run& run, const Workbook& workbook, std::string_view sheetName) {
  run.keepLookup(Run::SheetLookup{std::string(sheetName), lookUpSheet(run, workbook, sheetName)});
  auto part = sheetPart(run, workbook, sheetName);
  if (!part || workbook.worksheets.contains(**part) || isOtherSheetKind(workbook, **part)) {
    return std::nullopt;
  }
  return **part;
}

Result<Worksheet*> findWorksheet(Run& run, Workbook& workbook, std::string_view sheetName,
                                 std::size_t window, const XmlParserOptions& parserOptions) {
  auto partName = sheetPart(run, workbook, sheetName);
  if (!partName) return run.fail(std::move(partName.error()));
  if (auto loaded = workbook.worksheets.find(**partName); loaded != workbook.worksheets.end()) {
    return &loaded->second;
  }
  if (isOtherSheetKind(workbook, **partName)) {
    return run.fail(Failure{"sheet " + std::string(sheetName) + " is not a worksheet"});
  }

  Worksheet sheet;
  sheet.partName = **partName;
  // Loading reads the whole entry and checks it, the entry open left unchecked included.
  StreamBounds bounds;
  bounds.window = window;
  bounds.parser = parserOptions;
  bounds.threads = &run.threads();
  if (auto loaded = readWorksheet(workbook, sheet, bounds); !loaded) return run.fail(std::move(loaded.error()));
  run.partRead(sheet.partName);
  auto [entry, inserted] = workbook.worksheets.emplace(sheet.partName, std::move(sheet));
  return &entry->second;
}

}  // namespace xs
