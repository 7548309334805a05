#include "workbook/find.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "workbook/sheet_name.h"
#include "workbook/worksheet_reader.h"

namespace xs {

namespace {

// Loads the worksheet: streamed where its entry allows, with the fast check of the rows first
// and, where that asks for it, again without; read whole where the stream can't be used.
Status loadWorksheet(const Workbook& workbook, Worksheet& sheet, std::size_t window) {
  auto found = workbook.parts.find(sheet.partName);
  if (window > 0 && found != workbook.parts.end()) {
    Worksheet streamed;
    streamed.partName = sheet.partName;
    auto outcome = streamWorksheet(found->second, streamed, window, /*scanContent=*/true);
    if (outcome && *outcome == StreamOutcome::kScanAgain) {
      streamed = Worksheet{};
      streamed.partName = sheet.partName;
      outcome = streamWorksheet(found->second, streamed, window, /*scanContent=*/false);
    }
    if (!outcome) return std::unexpected(outcome.error());
    if (*outcome == StreamOutcome::kDone) {
      sheet = std::move(streamed);
      return {};
    }
  }
  return loadWorksheetText(workbook, sheet);
}

// The part of the sheet named sheetName, its name checked first.
Result<const std::string*> sheetPart(const Workbook& workbook, std::string_view sheetName) {
  if (auto checked = checkSheetName(sheetName); !checked) return std::unexpected(checked.error());
  for (const auto& [name, part] : workbook.sheets) {
    auto same = sameSheetName(name, sheetName);
    if (!same) return std::unexpected(same.error());
    if (*same) return &part;
  }
  return fail("sheet " + std::string(sheetName) + " does not exist");
}

bool isOtherSheetKind(std::string_view partName) {
  for (std::string_view kind : {"xl/chartsheets", "xl/dialogsheet", "xl/macrosheet"}) {
    if (partName.starts_with(kind)) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> worksheetPartToLoad(const Workbook& workbook, std::string_view sheetName) {
  auto part = sheetPart(workbook, sheetName);
  if (!part || workbook.worksheets.contains(**part) || isOtherSheetKind(**part)) return std::nullopt;
  return **part;
}

Result<Worksheet*> findWorksheet(Workbook& workbook, std::string_view sheetName,
                                 std::size_t window) {
  auto partName = sheetPart(workbook, sheetName);
  if (!partName) return std::unexpected(partName.error());
  if (auto loaded = workbook.worksheets.find(**partName); loaded != workbook.worksheets.end()) {
    return &loaded->second;
  }
  if (isOtherSheetKind(**partName)) {
    return fail("sheet " + std::string(sheetName) + " is not a worksheet");
  }

  Worksheet sheet;
  sheet.partName = **partName;
  // Loading reads the whole entry and checks it, the entry open left unchecked included.
  if (auto loaded = loadWorksheet(workbook, sheet, window); !loaded) return std::unexpected(loaded.error());
  if (workbook.uncheckedPart == sheet.partName) workbook.uncheckedPart.clear();
  auto [entry, inserted] = workbook.worksheets.emplace(sheet.partName, std::move(sheet));
  return &entry->second;
}

}  // namespace xs
