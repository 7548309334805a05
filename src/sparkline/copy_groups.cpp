#include "sparkline/copy_groups.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/locked_file.h"
#include "sparkline/extension_list.h"
#include "sparkline/list.h"
#include "sparkline/x14_declaration.h"
#include "workbook/find.h"
#include "workbook/open.h"
#include "workbook/sheet_kinds.h"

namespace xs {

namespace {

// What one worksheet of the workbook gets: the template groups it lacks, written one after
// the other, and its new extension list.
struct SheetCopy {
  Worksheet* sheet = nullptr;
  std::vector<GroupIdentity> held;  // the identities of its groups before the copy
  std::string groupsXml;
  std::vector<XmlAttribute> ignorable;
  std::size_t count = 0;
  std::string extensionList;
};

// The copy for the worksheet named like a template sheet, made on first use.
Result<SheetCopy*> copyFor(Run& run, Workbook& workbook, std::string_view name, std::vector<SheetCopy>& copies) {
  auto sheet = findWorksheet(run, workbook, name);
  if (!sheet) return std::unexpected(sheet.error());
  auto found = std::find_if(copies.begin(), copies.end(),
                            [&](const SheetCopy& c) { return c.sheet == *sheet; });
  if (found != copies.end()) return &*found;
  auto groups = readSheetGroups(**sheet);
  if (!groups) return run.fail(groups.error());
  SheetCopy& copy = copies.emplace_back();
  copy.sheet = *sheet;
  for (const HeldGroup& group : groups->groups) copy.held.push_back(group.identity);
  return &copy;
}

void addGroup(SheetCopy& copy, const HeldGroup& group) {
  if (std::find(copy.held.begin(), copy.held.end(), group.identity) != copy.held.end()) return;
  copy.groupsXml += group.xml;
  copy.ignorable.insert(copy.ignorable.end(), group.ignorable.begin(), group.ignorable.end());
  ++copy.count;
}

}  // namespace

Result<TemplateGroups> readTemplateGroups(Run& run, std::string_view path) {
  auto book = openWorkbook(run, path, readOnlyOpen());
  if (!book) return std::unexpected(book.error());
  if (auto checked = checkOfficePackage(*book); !checked) return run.fail(checked.error());
  auto kinds = sheetKinds(*book);
  if (!kinds) return run.fail(kinds.error());
  TemplateGroups result;
  result.file = book->file.status();
  for (std::size_t i = 0; i < book->sheets.size(); ++i) {
    if ((*kinds)[i] != SheetKind::kWorksheet) continue;
    const std::string& name = book->sheets[i].first;
    auto sheet = findWorksheet(run, *book, name);
    if (!sheet) return std::unexpected(sheet.error());
    auto groups = readSheetGroups(**sheet);
    if (!groups) return run.fail(groups.error());
    if (!groups->problem.empty()) {
      return run.fail(Failure{"template sheet " + name + " holds a malformed sparkline group: " + groups->problem});
    }
    // Only the groups are kept: a large sheet's head and tail are let go before the next.
    book->worksheets.erase((*sheet)->partName);
    if (!groups->groups.empty()) result.sheets.push_back({name, std::move(groups->groups)});
  }
  return result;
}

Result<std::size_t> copyTemplateGroups(Run& run, Workbook& workbook, const TemplateGroups& groups) {
  if (sameFile(workbook.file.status(), groups.file)) return 0;
  std::vector<SheetCopy> copies;
  for (const TemplateSheet& templateSheet : groups.sheets) {
    auto copy = copyFor(run, workbook, templateSheet.name, copies);
    if (!copy) return std::unexpected(copy.error());
    for (const HeldGroup& group : templateSheet.groups) addGroup(**copy, group);
  }
  for (SheetCopy& copy : copies) {
    if (copy.count == 0) continue;
    auto merged = mergedExtensionList(copy.sheet->extLstContent, copy.groupsXml,
                                      copy.sheet->spreadsheetPrefix);
    if (!merged) return run.fail(merged.error());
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
