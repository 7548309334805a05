#include "sparkline/copy_groups.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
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

// Keeps the groups as the reader hands them over: what each means, taken sparkline by
// sparkline, and, where asked for, its written form. What a group means is one text that two
// groups share exactly when they refer to the same cells: its type and each sparkline's target
// and range, each either read (the cell; the sheet's key, compared as the sheet lookup
// compares names; the area) or, where it doesn't read, its text. Every field is written with
// its length, so no text can stand for another.
class MeaningIndex;

class GroupKeeper : public SparklineSink {
 public:
  explicit GroupKeeper(bool keepXml) : keepXml_(keepXml) {}
  // Keeps nothing: marks in held each group of the index that means what a group read means.
  GroupKeeper(const MeaningIndex& index, std::vector<bool>& held) : keepXml_(false), index_(&index), held_(&held) {}

  KeptGroups kept;
  Status status;  // the first failure: ICU was needed and can't be loaded

  void startGroup(const SparklineGroup& group) override { appendField('t', group.type); }

  void take(SparklineText&& sparkline) override {
    if (auto cell = cellKey(sparkline.target)) {
      appendField('c', *cell);
    } else {
      appendField('T', sparkline.target);
    }
    auto parts = referenceParts(sparkline.range);
    if (!parts) return appendField('R', sparkline.range);
    auto sheet = sheetKey(parts->sheet);
    if (!sheet) {
      if (status) status = std::unexpected(sheet.error());
      return;
    }
    appendField('s', **sheet);
    appendField('a', parts->area);
  }

  void endGroup(SparklineGroup&& group, const WrittenSpans& written) override {
    if (index_ != nullptr) return matchGroup();
    kept.meaningEnds.push_back(kept.meanings.size());
    if (!keepXml_) return;
    auto known = declarations_.try_emplace(written.declarations, kept.declarations.size());
    if (known.second) kept.declarations.push_back(written.declarations);
    kept.written.push_back({written.begin, written.startTagClose, written.end, known.first->second});
    for (XmlAttribute& d : group.ignorable) kept.ignorable.emplace_back(kept.size() - 1, std::move(d));
  }

  // What the groups' reading left: the list their written forms are spans of, and no room
  // beyond what is kept.
  void finish(std::string&& list) {
    kept.list = std::move(list);
    kept.meanings.shrink_to_fit();
    kept.meaningEnds.shrink_to_fit();
    kept.written.shrink_to_fit();
    declarations_.clear();
  }

 private:
  void appendField(char kind, std::string_view text) {
    std::string& key = kept.meanings;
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

  void matchGroup();

  bool keepXml_;
  const MeaningIndex* index_ = nullptr;
  std::vector<bool>* held_ = nullptr;
  std::unordered_map<std::string, std::string> sheets_;
  std::unordered_map<std::string, std::size_t> declarations_;  // index in kept.declarations
};

// The groups of a template sheet by what they mean: a table of open addressing over their
// meanings, which it refers to, one slot per distinct meaning, the groups of the same meaning
// chained.
class MeaningIndex {
 public:
  explicit MeaningIndex(const KeptGroups& groups) : groups_(groups), next_(groups.size(), kNone) {
    std::size_t size = 1;
    while (size < 2 * groups.size()) size *= 2;
    slots_.assign(size, kNone);
    for (std::size_t g = groups.size(); g-- > 0;) {
      std::size_t& slot = slotOf(groups.meaning(g));
      next_[g] = slot;
      slot = g;
    }
  }

  // Calls mark for each group that means meaning.
  template <typename Mark>
  void forEach(std::string_view meaning, Mark mark) const {
    for (std::size_t g = slots_[find(meaning)]; g != kNone; g = next_[g]) mark(g);
  }

 private:
  static constexpr std::size_t kNone = SIZE_MAX;

  // The slot that holds the meaning's first group, or the empty one where it would go.
  std::size_t find(std::string_view meaning) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = std::hash<std::string_view>{}(meaning) & mask;
    while (slots_[at] != kNone && groups_.meaning(slots_[at]) != meaning) at = (at + 1) & mask;
    return at;
  }
  std::size_t& slotOf(std::string_view meaning) { return slots_[find(meaning)]; }

  const KeptGroups& groups_;
  std::vector<std::size_t> slots_;
  std::vector<std::size_t> next_;
};

void GroupKeeper::matchGroup() {
  index_->forEach(kept.meanings, [&](std::size_t g) { (*held_)[g] = true; });
  kept.meanings.clear();
}

// What one worksheet of the workbook gets: the template groups it lacks, one after the other,
// and its new extension list.
struct SheetCopy {
  Worksheet* sheet = nullptr;
  SheetGroups read;                         // its extension list as read
  std::vector<std::string_view> groupXmls;  // the template's groups, each in its pieces
  std::vector<XmlAttribute> ignorable;
  std::size_t count = 0;  // the groups it gets
  std::string extensionList;
};

// The copy for the worksheet named like the template sheet, made on first use, with the
// template's groups that it holds marked in held: its groups are read one at a time and let go,
// so that only the template's meanings are kept. The copies sit in a deque, so that the views
// of one stay valid while others are added.
Result<SheetCopy*> copyFor(Run& run, Workbook& workbook, const TemplateSheet& templateSheet,
                           std::deque<SheetCopy>& copies, std::vector<bool>& held) {
  auto sheet = findWorksheet(run, workbook, templateSheet.name);
  if (!sheet) return std::unexpected(sheet.error());
  const MeaningIndex index(templateSheet.groups);
  held.assign(templateSheet.groups.size(), false);
  GroupKeeper matcher(index, held);
  // A worksheet that a template sheet named before is read again, for this one's groups.
  auto groups = readSheetGroups(**sheet, GroupDetail::kMeaning, &matcher);
  if (!groups) return run.fail(groups.error());
  if (!matcher.status) return run.fail(matcher.status.error());
  auto found = std::find_if(copies.begin(), copies.end(),
                            [&](const SheetCopy& c) { return c.sheet == *sheet; });
  if (found != copies.end()) return &*found;
  SheetCopy& copy = copies.emplace_back();
  copy.sheet = *sheet;
  copy.read = std::move(*groups);
  return &copy;
}

void addGroups(SheetCopy& copy, const KeptGroups& groups, const std::vector<bool>& held) {
  std::size_t declared = 0;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (held[g]) continue;
    for (std::string_view piece : groups.groupXml(g)) copy.groupXmls.push_back(piece);
    ++copy.count;
    for (; declared < groups.ignorable.size() && groups.ignorable[declared].first <= g; ++declared) {
      if (groups.ignorable[declared].first == g) copy.ignorable.push_back(groups.ignorable[declared].second);
    }
  }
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
    GroupKeeper keeper(true);
    auto groups = readSheetGroups(**sheet, GroupDetail::kWrittenForm, &keeper);
    if (!groups) return run.fail(groups.error());
    if (!keeper.status) return run.fail(keeper.status.error());
    if (!groups->problem.empty()) {
      return run.fail(Failure{sparkline_failures::kTemplateSheet + name + sparkline_failures::kTemplateMalformed +
                              groups->problem});
    }
    // Only the groups and the list they stand in are kept: a large sheet's head and tail are
    // let go before the next.
    if ((*sheet)->extLstContent) keeper.finish(std::move(*(*sheet)->extLstContent));
    book->worksheets.erase((*sheet)->partName);
    if (keeper.kept.size() > 0) result.sheets.push_back({name, std::move(keeper.kept)});
  }
  return result;
}

Result<std::size_t> copyTemplateGroups(Run& run, Workbook& workbook, TemplateGroups& groups) {
  if (sameFile(workbook.file.status(), groups.file)) return 0;
  std::deque<SheetCopy> copies;
  std::vector<bool> held;
  for (const TemplateSheet& templateSheet : groups.sheets) {
    auto copy = copyFor(run, workbook, templateSheet, copies, held);
    if (!copy) return std::unexpected(copy.error());
    addGroups(**copy, templateSheet.groups, held);
  }
  // What the template's groups mean has been compared: only their written forms are needed
  // from here on, and the merge's new lists are made without the meanings.
  for (TemplateSheet& templateSheet : groups.sheets) {
    // Swapped with empty ones, not assigned: an assignment keeps the room.
    std::string().swap(templateSheet.groups.meanings);
    std::vector<std::size_t>().swap(templateSheet.groups.meaningEnds);
  }
  for (SheetCopy& copy : copies) {
    if (copy.groupXmls.empty()) continue;
    auto merged = mergedExtensionList(copy.read, copy.groupXmls, copy.sheet->spreadsheetPrefix);
    if (!merged) return run.fail(merged.error());
    copy.extensionList = std::move(*merged);
    std::vector<std::string_view>().swap(copy.groupXmls);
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
