#include "sparkline/copy_groups.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "files/locked_file.h"
#include "sparkline/extension_list.h"
#include "sparkline/list.h"
#include "sparkline/sparkline_check.h"
#include "sparkline/sparkline_failures.h"
#include "sparkline/x14_declaration.h"
#include "workbook/find.h"
#include "workbook/open.h"
#include "workbook/sheet_kinds.h"
#include "workbook/sheet_name.h"

namespace xs {

namespace {

// What a group means, as one text that two groups share exactly when they refer to the same
// cells: its type and each sparkline's target and range, each either read (the cell, the
// sheet as the workbook's lookup finds it, the area) or, where it doesn't read, its text.
// Every field is written with its length, so no text can stand for another.
class MeaningKeys {
 public:
  explicit MeaningKeys(const Workbook& workbook) : workbook_(workbook) {}

  Result<std::string> of(const SparklineGroup& group) {
    std::string key;
    appendField(key, 't', group.type);
    for (const SparklineText& sparkline : group.sparklines) {
      if (auto cell = cellKey(sparkline.target)) {
        appendField(key, 'c', *cell);
      } else {
        appendField(key, 'T', sparkline.target);
      }
      auto parts = referenceParts(sparkline.range);
      if (!parts) {
        appendField(key, 'R', sparkline.range);
        continue;
      }
      auto sheet = sheetKey(parts->sheet);
      if (!sheet) return std::unexpected(sheet.error());
      appendField(key, 's', **sheet);
      appendField(key, 'a', parts->area);
    }
    return key;
  }

 private:
  static void appendField(std::string& key, char kind, std::string_view text) {
    key += kind;
    key += std::to_string(text.size());
    key += ':';
    key += text;
  }

  // The sheet as the lookup finds it: its place in the workbook, or for a sheet the workbook
  // lacks its name, ASCII letters in one case (the lookup folds those without ICU).
  Result<const std::string*> sheetKey(const std::string& name) {
    auto known = sheets_.find(name);
    if (known != sheets_.end()) return &known->second;
    auto index = sheetIndexOf(workbook_, name);
    if (!index) return std::unexpected(index.error());
    std::string key = *index ? "#" + std::to_string(**index)
                             : "=" + (isAscii(name) ? lowerAscii(name) : name);
    return &sheets_.emplace(name, std::move(key)).first->second;
  }

  const Workbook& workbook_;
  std::unordered_map<std::string, std::string> sheets_;
};

// What one worksheet of the workbook gets: the template groups it lacks, written one after
// the other, and its new extension list.
struct SheetCopy {
  Worksheet* sheet = nullptr;
  SheetGroups read;                     // its extension list as read, the groups let go
  std::unordered_set<std::string> held;  // what its groups meant before the copy
  std::string groupsXml;
  std::vector<XmlAttribute> ignorable;
  std::size_t count = 0;
  std::string extensionList;
};

// The copy for the worksheet named like a template sheet, made on first use.
Result<SheetCopy*> copyFor(Workbook& workbook, std::string_view name, MeaningKeys& keys,
                           std::vector<SheetCopy>& copies) {
  auto sheet = findWorksheet(workbook, name);
  if (!sheet) return std::unexpected(sheet.error());
  auto found = std::find_if(copies.begin(), copies.end(),
                            [&](const SheetCopy& c) { return c.sheet == *sheet; });
  if (found != copies.end()) return &*found;
  auto groups = readSheetGroups(**sheet, GroupDetail::kMeaning);
  if (!groups) return std::unexpected(groups.error());
  SheetCopy& copy = copies.emplace_back();
  copy.sheet = *sheet;
  copy.read = std::move(*groups);
  for (SparklineGroup& group : copy.read.groups) {
    auto key = keys.of(group);
    if (!key) return std::unexpected(key.error());
    copy.held.insert(std::move(*key));
    group = {};
  }
  copy.read.groups = {};
  return &copy;
}

Status addGroup(SheetCopy& copy, const SparklineGroup& group, MeaningKeys& keys) {
  auto key = keys.of(group);
  if (!key) return std::unexpected(key.error());
  if (copy.held.contains(*key)) return {};
  copy.groupsXml += group.xml;
  copy.ignorable.insert(copy.ignorable.end(), group.ignorable.begin(), group.ignorable.end());
  ++copy.count;
  return {};
}

}  // namespace

Result<TemplateGroups> readTemplateGroups(std::string_view path) {
  auto book = openWorkbook(path, {}, FileAccess::kReadOnly);
  if (!book) return std::unexpected(book.error());
  if (auto checked = checkOfficePackage(*book); !checked) return std::unexpected(checked.error());
  auto kinds = sheetKinds(*book);
  if (!kinds) return std::unexpected(kinds.error());
  TemplateGroups result;
  result.file = book->file.status();
  for (std::size_t i = 0; i < book->sheets.size(); ++i) {
    if ((*kinds)[i] != SheetKind::kWorksheet) continue;
    const std::string& name = book->sheets[i].first;
    auto sheet = findWorksheet(*book, name);
    if (!sheet) return std::unexpected(sheet.error());
    auto groups = readSheetGroups(**sheet, GroupDetail::kWrittenForm);
    if (!groups) return std::unexpected(groups.error());
    if (!groups->problem.empty()) {
      return fail(sparkline_failures::kTemplateSheet + name + sparkline_failures::kTemplateMalformed +
                  groups->problem);
    }
    // Only the groups are kept: a large sheet's head and tail are let go before the next.
    groups->entries = {};
    book->worksheets.erase((*sheet)->partName);
    if (!groups->groups.empty()) result.sheets.push_back({name, std::move(groups->groups)});
  }
  return result;
}

Result<std::size_t> copyTemplateGroups(Workbook& workbook, const TemplateGroups& groups) {
  if (sameFile(workbook.file.status(), groups.file)) return 0;
  MeaningKeys keys(workbook);
  std::vector<SheetCopy> copies;
  for (const TemplateSheet& templateSheet : groups.sheets) {
    auto copy = copyFor(workbook, templateSheet.name, keys, copies);
    if (!copy) return std::unexpected(copy.error());
    for (const SparklineGroup& group : templateSheet.groups) {
      if (auto added = addGroup(**copy, group, keys); !added) return std::unexpected(added.error());
    }
  }
  for (SheetCopy& copy : copies) {
    if (copy.count == 0) continue;
    auto merged = mergedExtensionList(copy.read, copy.groupsXml, copy.sheet->spreadsheetPrefix);
    if (!merged) return std::unexpected(merged.error());
    copy.extensionList = std::move(*merged);
  }

  // Everything that can fail is done: commit.
  std::size_t total = 0;
  for (SheetCopy& copy : copies) {
    Worksheet& sheet = *copy.sheet;
    if (copy.count == 0) {
      workbook.worksheets.erase(std::string(sheet.partName));
      continue;
    }
    sheet.extLstContent = std::move(copy.extensionList);
    declareX14(sheet.rootAttributes);
    for (const XmlAttribute& d : copy.ignorable) declareIgnorable(sheet.rootAttributes, d.localName, d.value);
    total += copy.count;
  }
  return total;
}

}  // namespace xs
