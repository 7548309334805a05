#include "sparkline/copy_groups.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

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

// What groups mean, taken sparkline by sparkline as the reader reads them: per group one text
// that two groups share exactly when they refer to the same cells. It holds the type and each
// sparkline's target and range, each either read (the cell; the sheet's key, compared as the
// sheet lookup compares names, and the area) or, where it doesn't read, its text. Every field
// is written with its length, so no text can stand for another.
class MeaningCollector : public SparklineSink {
 public:
  std::vector<std::string> meanings;  // per group, in the file's order
  Status status;                      // the first failure: ICU was needed and can't be loaded

  void startGroup(const SparklineGroup& group) override {
    appendField(meanings.emplace_back(), 't', group.type);
  }

  void take(SparklineText&& sparkline) override {
    std::string& key = meanings.back();
    if (auto cell = cellKey(sparkline.target)) {
      appendField(key, 'c', *cell);
    } else {
      appendField(key, 'T', sparkline.target);
    }
    auto parts = referenceParts(sparkline.range);
    if (!parts) return appendField(key, 'R', sparkline.range);
    auto sheet = sheetKey(parts->sheet);
    if (!sheet) {
      if (status) status = std::unexpected(sheet.error());
      return;
    }
    appendField(key, 's', **sheet);
    appendField(key, 'a', parts->area);
  }

  // A long text grows by doubling: what it holds is kept, not what it could hold.
  void endGroup() override { meanings.back().shrink_to_fit(); }

 private:
  static void appendField(std::string& key, char kind, std::string_view text) {
    key += kind;
    key += std::to_string(text.size());
    key += ':';
    key += text;
  }

  Result<const std::string*> sheetKey(const std::string& name) {
    auto known = sheets_.find(name);
    if (known != sheets_.end()) return &known->second;
    auto key = sheetNameKey(name);
    if (!key) return std::unexpected(key.error());
    return &sheets_.emplace(name, std::move(*key)).first->second;
  }

  std::unordered_map<std::string, std::string> sheets_;
};

// What one worksheet of the workbook gets: the template groups it lacks, one after the other,
// and its new extension list.
struct SheetCopy {
  Worksheet* sheet = nullptr;
  SheetGroups read;                      // its extension list as read
  std::unordered_set<std::string> held;  // what its groups meant before the copy
  std::vector<std::string_view> groupXmls;
  std::size_t count = 0;
  std::vector<XmlAttribute> ignorable;
  std::string extensionList;
};

// The copy for the worksheet named like a template sheet, made on first use.
Result<SheetCopy*> copyFor(Workbook& workbook, std::string_view name, std::vector<SheetCopy>& copies) {
  auto sheet = findWorksheet(workbook, name);
  if (!sheet) return std::unexpected(sheet.error());
  auto found = std::find_if(copies.begin(), copies.end(),
                            [&](const SheetCopy& c) { return c.sheet == *sheet; });
  if (found != copies.end()) return &*found;
  MeaningCollector meanings;
  auto groups = readSheetGroups(**sheet, GroupDetail::kMeaning, &meanings);
  if (!groups) return std::unexpected(groups.error());
  if (!meanings.status) return std::unexpected(meanings.status.error());
  SheetCopy& copy = copies.emplace_back();
  copy.sheet = *sheet;
  copy.read = std::move(*groups);
  copy.read.groups = {};
  for (std::string& meaning : meanings.meanings) copy.held.insert(std::move(meaning));
  return &copy;
}

void addGroup(SheetCopy& copy, const SparklineGroup& group, const std::string& meaning) {
  if (copy.held.contains(meaning)) return;
  copy.groupXmls.push_back(group.xml);
  ++copy.count;
  copy.ignorable.insert(copy.ignorable.end(), group.ignorable.begin(), group.ignorable.end());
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
    MeaningCollector meanings;
    auto groups = readSheetGroups(**sheet, GroupDetail::kWrittenForm, &meanings);
    if (!groups) return std::unexpected(groups.error());
    if (!meanings.status) return std::unexpected(meanings.status.error());
    if (!groups->problem.empty()) {
      return fail(sparkline_failures::kTemplateSheet + name + sparkline_failures::kTemplateMalformed +
                  groups->problem);
    }
    // Only the groups are kept: a large sheet's head and tail are let go before the next.
    std::vector<SparklineGroup> kept = std::move(groups->groups);
    book->worksheets.erase((*sheet)->partName);
    if (!kept.empty()) result.sheets.push_back({name, std::move(kept), std::move(meanings.meanings)});
  }
  return result;
}

Result<std::size_t> copyTemplateGroups(Workbook& workbook, TemplateGroups& groups) {
  if (sameFile(workbook.file.status(), groups.file)) return 0;
  std::vector<SheetCopy> copies;
  for (const TemplateSheet& templateSheet : groups.sheets) {
    auto copy = copyFor(workbook, templateSheet.name, copies);
    if (!copy) return std::unexpected(copy.error());
    for (std::size_t g = 0; g < templateSheet.groups.size(); ++g) {
      addGroup(**copy, templateSheet.groups[g], templateSheet.meanings[g]);
    }
  }
  for (SheetCopy& copy : copies) {
    if (copy.count == 0) continue;
    auto merged = mergedExtensionList(copy.read, copy.groupXmls, copy.sheet->spreadsheetPrefix);
    if (!merged) return std::unexpected(merged.error());
    copy.extensionList = std::move(*merged);
    copy.groupXmls.clear();
    copy.read = {};
  }
  // The template's groups are written into the new lists: they are let go before the save.
  groups.sheets = {};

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
