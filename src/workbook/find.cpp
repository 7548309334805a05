#include "workbook/find.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <string>

#include "workbook/cell_reference.h"
#include "workbook/package_names.h"
#include "workbook/part_reader.h"

namespace xs {

namespace {

constexpr std::size_t kMaxSheetNameLength = 31;

std::size_t codePointCount(std::string_view text) {
  std::size_t count = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length; ++count) U8_FWD_1(bytes, i, length);
  return count;
}

Status checkSheetName(std::string_view name) {
  if (name.empty()) return fail("the sheet name can not be blank");
  if (codePointCount(name) > kMaxSheetNameLength) {
    return fail("the sheet name length exceeds the " + std::to_string(kMaxSheetNameLength) +
                " characters limit");
  }
  if (name.front() == '\'' || name.back() == '\'') {
    return fail("the first or last character of the sheet name can not be a single quote");
  }
  if (name.find_first_of(":\\/?*[]") != std::string_view::npos) {
    return fail("the sheet can not contain any of the characters :\\/?*[or]");
  }
  return {};
}

// Compares two texts under Unicode simple case folding, code point by code point.
bool equalFolded(std::string_view a, std::string_view b) {
  const auto* pa = reinterpret_cast<const std::uint8_t*>(a.data());
  const auto* pb = reinterpret_cast<const std::uint8_t*>(b.data());
  const auto la = static_cast<std::int32_t>(a.size());
  const auto lb = static_cast<std::int32_t>(b.size());
  std::int32_t i = 0, j = 0;
  while (i < la && j < lb) {
    UChar32 ca, cb;
    U8_NEXT(pa, i, la, ca);
    U8_NEXT(pb, j, lb, cb);
    if (ca < 0 || cb < 0) {
      if (ca != cb) return false;  // invalid bytes match only themselves
      if (a[static_cast<std::size_t>(i - 1)] != b[static_cast<std::size_t>(j - 1)]) return false;
      continue;
    }
    if (ca != cb && u_foldCase(ca, U_FOLD_CASE_DEFAULT) != u_foldCase(cb, U_FOLD_CASE_DEFAULT)) {
      return false;
    }
  }
  return i == la && j == lb;
}

// Locates what the tool changes in a worksheet and checks its cell references.
class WorksheetScanner : public XmlHandler {
 public:
  explicit WorksheetScanner(Worksheet& sheet) : sheet_(sheet) {}
  Status cellFailure;  // the first bad cell reference

  void onStart(const XmlTag& tag) override {
    switch (tag.depth) {
      case 0:
        sheet_.rootName = tag.name;
        sheet_.rootStartBegin = tag.begin;
        sheet_.rootStartEnd = tag.end;
        sheet_.rootAttributes = tag.attributeList();
        sheet_.spreadsheetPrefix = std::string(splitXmlName(tag.name).prefix);
        break;
      case 1: {
        auto name = tag.localName();
        inSheetData_ = name == "sheetData";
        if (name == "extLst") {
          extLstBegin_ = tag.begin;
          extLstContentBegin_ = tag.end;
        } else if (name == "sheetPr" || name == "drawing" || name == "hyperlinks" ||
                   name == "picture" || name == "tableParts") {
          sheet_.usesRelationships = true;
        }
        break;
      }
      case 3:
        if (inSheetData_ && cellFailure && tag.localName() == "c") {
          if (const char* reference = tag.attribute("r")) {
            cellFailure = checkCellReference(reference);
          }
        }
        break;
      default:
        break;
    }
  }

  void onEnd(const XmlTag& tag) override {
    if (tag.depth == 0) {
      sheet_.rootEndBegin = tag.begin;
      sheet_.rootIsEmpty = tag.begin == tag.end;
    } else if (tag.depth == 1 && tag.localName() == "extLst") {
      // The last extLst child is the worksheet's extension list.
      sheet_.hasExtLst = true;
      sheet_.extLstBegin = extLstBegin_;
      sheet_.extLstEnd = tag.end;
      bool emptyElement = tag.begin == tag.end;
      std::string_view xml = sheet_.xml;
      if (emptyElement) {
        std::string_view startTag = xml.substr(extLstBegin_, tag.end - extLstBegin_);
        startTag.remove_suffix(2);  // "/>"
        sheet_.extLstOpen = std::string(startTag) + ">";
        sheet_.extLstClose = "</" + std::string(tag.name) + ">";
        sheet_.extLstContent = std::string();
      } else {
        sheet_.extLstOpen = std::string(xml.substr(extLstBegin_, extLstContentBegin_ - extLstBegin_));
        sheet_.extLstClose = std::string(xml.substr(tag.begin, tag.end - tag.begin));
        sheet_.extLstContent =
            std::string(xml.substr(extLstContentBegin_, tag.begin - extLstContentBegin_));
      }
    }
  }

 private:
  Worksheet& sheet_;
  bool inSheetData_ = false;
  std::size_t extLstBegin_ = 0;
  std::size_t extLstContentBegin_ = 0;
};

Status loadWorksheet(const Workbook& workbook, Worksheet& sheet) {
  auto text = readPartText(workbook, sheet.partName);
  if (!text) return std::unexpected(text.error());
  sheet.xml = std::move(*text);
  if (sheet.xml.empty()) {
    // An empty part reads as an empty document; the save gives it a root of its own.
    sheet.rootName = "worksheet";
    sheet.rootIsEmpty = true;
    sheet.rootAttributes = {{"", "xmlns", std::string(kSpreadsheetMainNamespace)}};
    return {};
  }
  WorksheetScanner scanner(sheet);
  if (auto parsed = parseXml(sheet.xml, scanner); !parsed) return parsed;
  if (!scanner.cellFailure) return scanner.cellFailure;
  if (!sheet.hasExtLst) {
    sheet.extLstOpen = "<" + std::string(sheet.spreadsheetPrefix) +
                       (sheet.spreadsheetPrefix.empty() ? "" : ":") + "extLst>";
    sheet.extLstClose = "</" + sheet.extLstOpen.substr(1);
  }
  return {};
}

}  // namespace

Result<Worksheet*> findWorksheet(Workbook& workbook, std::string_view sheetName) {
  if (auto checked = checkSheetName(sheetName); !checked) return std::unexpected(checked.error());

  const std::string* partName = nullptr;
  for (const auto& [name, part] : workbook.sheets) {
    if (equalFolded(name, sheetName)) {
      partName = &part;
      break;
    }
  }
  if (partName == nullptr) return fail("sheet " + std::string(sheetName) + " does not exist");

  if (auto loaded = workbook.worksheets.find(*partName); loaded != workbook.worksheets.end()) {
    return &loaded->second;
  }
  for (std::string_view kind : {"xl/chartsheets", "xl/dialogsheet", "xl/macrosheet"}) {
    if (partName->starts_with(kind)) {
      return fail("sheet " + std::string(sheetName) + " is not a worksheet");
    }
  }

  Worksheet sheet;
  sheet.partName = *partName;
  if (auto loaded = loadWorksheet(workbook, sheet); !loaded) return std::unexpected(loaded.error());
  auto [entry, inserted] = workbook.worksheets.emplace(*partName, std::move(sheet));
  return &entry->second;
}

}  // namespace xs
