#include "workbook/sheet_kinds.h"

#include <cstdint>
#include <map>
#include <string>

#include "base/ascii.h"
#include "workbook/part_reader.h"
#include "workbook/sheet_name.h"

namespace xs {

namespace {

// The Override elements of the content-types part: lower-case part name (without the
// leading "/") to content type.
class OverrideReader : public XmlHandler {
 public:
  std::map<std::string, std::string> types;

  void onStart(const XmlTag& tag) override {
    if (tag.depth != 1 || tag.localName() != "Override") return;
    const char* name = tag.attribute("PartName");
    const char* type = tag.attribute("ContentType");
    if (name == nullptr || type == nullptr) return;
    std::string_view part = name;
    if (part.starts_with('/')) part.remove_prefix(1);
    types.emplace(lowerAscii(part), type);
  }
};

std::optional<SheetKind> kindOfContentType(std::string_view type) {
  if (type.ends_with("worksheet+xml")) return SheetKind::worksheet;
  if (type.ends_with("chartsheet+xml")) return SheetKind::chartsheet;
  if (type.ends_with("dialogsheet+xml")) return SheetKind::dialogsheet;
  if (type.ends_with("macrosheet+xml")) return SheetKind::macrosheet;
  return std::nullopt;
}

SheetKind kindOfFolder(std::string_view partName) {
  std::string lower = lowerAscii(partName);
  if (lower.starts_with("xl/chartsheets/")) return SheetKind::chartsheet;
  if (lower.starts_with("xl/dialogsheets/")) return SheetKind::dialogsheet;
  if (lower.starts_with("xl/macrosheets/")) return SheetKind::macrosheet;
  return SheetKind::worksheet;
}

}  // namespace

Result<std::vector<SheetKind>> sheetKinds(const Workbook& workbook) {
  auto text = readPartText(workbook, "[Content_Types].xml");
  if (!text) return std::unexpected(text.error());
  OverrideReader reader;
  if (auto parsed = parsePartText(*text, reader); !parsed) return std::unexpected(parsed.error());

  std::vector<SheetKind> kinds;
  kinds.reserve(workbook.sheets.size());
  for (const auto& [name, part] : workbook.sheets) {
    std::optional<SheetKind> kind;
    if (auto type = reader.types.find(lowerAscii(part)); type != reader.types.end()) {
      kind = kindOfContentType(type->second);
    }
    kinds.push_back(kind ? *kind : kindOfFolder(part));
  }
  return kinds;
}

std::string_view sheetKindName(SheetKind kind) {
  switch (kind) {
    case SheetKind::worksheet:
      return "worksheet";
    case SheetKind::chartsheet:
      return "chart sheet";
    case SheetKind::dialogsheet:
      return "dialog sheet";
    case SheetKind::macrosheet:
      return "macro sheet";
  }
  return "sheet";
}

Result<std::optional<std::size_t>> sheetIndexOf(const Workbook& workbook, std::string_view name) {
  for (std::size_t i = 0; i < workbook.sheets.size(); ++i) {
    auto same = sameSheetName(workbook.sheets[i].first, name);
    if (!same) return std::unexpected(same.error());
    if (*same) return i;
  }
  return std::nullopt;
}

}  // namespace xs
