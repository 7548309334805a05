/*
 * Turns a workbook into the text listing in two stages: first the facts, gathered as ListedSheet
 * values, then their layout, which no longer needs the workbook. Gathering goes sheet by sheet: a
 * worksheet's groups are read from its extension list, then each sparkline is checked against the
 * workbook, since the sparkline alone can't tell whether its range's sheet exists. The run is
 * settled after the last sheet, and a failure at any step leaves no partial listing.
 */
#include "sparkline/list.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/locked_file.h"
#include "sparkline/group_reader.h"
#include "sparkline/sparkline_failures.h"
#include "text/quote.h"
#include "workbook/cell_reference.h"
#include "workbook/find.h"
#include "workbook/open.h"
#include "workbook/package_names.h"
#include "workbook/sheet_name.h"
#include "workbook/worksheet_reader.h"

namespace xs {

namespace {

// The groups of the worksheet's extension list. The worksheet is read as the add run reads
// it (streamed, and so within the same bound of memory), its cells unchecked.
Result<std::vector<ListedGroup>> readListedGroups(Run& run, const Workbook& workbook, const std::string& partName) {
  std::vector<ListedGroup> listed;
  // Declared outside the block so that the groups outlive the extension list's content, which ends
  // with the block. read.list is a view of that content, so below only read.groups, whose strings
  // are its own, may be used.
  SheetGroups read;
  {
    StreamBounds bounds;
    bounds.threads = &run.threads();
    auto content = readExtLstContent(workbook, partName, bounds);
    if (!content) return std::unexpected(content.error());
    // A worksheet without an extension list is no failure: it has no groups.
    if (!*content) return listed;
    auto groups = readGroups(**content, GroupDetail::kMeaning);
    if (!groups) return std::unexpected(groups.error());
    read = std::move(*groups);
  }
  listed.reserve(read.groups.size());
  for (SparklineGroup& group : read.groups) {
    listed.push_back({std::move(group.type), std::move(group.sparklines)});
  }
  return listed;
}

// A sparkline's problems: its target's, its range's form, and whether its sheet exists.
Result<std::vector<Problem>> problemsOf(const Workbook& workbook, const ListedSparkline& sparkline) {
  // Problems are shown in the order added here. checkSourceRange gives a sheet only where the
  // form, apart from a leading =, is right: =Nope!A1:E1 in a workbook without that sheet gets two
  // problems, the = and the missing sheet, while Nope!A1:E2 gets only that it is not one row or
  // one column.
  std::vector<Problem> problems;
  if (auto problem = targetProblem(sparkline.target)) problems.push_back(std::move(*problem));
  SourceCheck source = checkSourceRange(sparkline.range);
  for (Problem& problem : source.problems) problems.push_back(std::move(problem));
  if (source.sheet) {
    auto index = sheetIndexOf(workbook, *source.sheet);
    // No result is a failure of the lookup and ends the listing; an empty one means that no sheet
    // has the name, which is just one more problem.
    if (!index) return std::unexpected(index.error());
    if (!*index) problems.push_back(missingSheetProblem());
  }
  return problems;
}

}  // namespace

Status checkOfficePackage(const Workbook& workbook) {
  if (!workbook.parts.contains(std::string(kContentTypesPart))) {
    return fail(sparkline_failures::kNotOfficePackage + std::string(kContentTypesPart) +
                sparkline_failures::kNotOfficePackageEnd);
  }
  return {};
}

Result<std::vector<ListedSheet>> readListing(Run& run, const Workbook& workbook) {
  // Open may have left one sheet's entry for its read here to check: every failure is
  // reported in the run's order, and the run's checks are done before the listing is.
  if (auto checked = checkOfficePackage(workbook); !checked) return run.fail(checked.error());
  auto kinds = sheetKinds(workbook);
  if (!kinds) return run.fail(kinds.error());
  std::vector<ListedSheet> sheets;
  for (std::size_t i = 0; i < workbook.sheets.size(); ++i) {
    const auto& [name, partName] = workbook.sheets[i];
    // The reference holds for this pass only, as the next emplace_back may move the elements.
    ListedSheet& sheet = sheets.emplace_back(ListedSheet{name, (*kinds)[i], {}});
    if (sheet.kind != SheetKind::kWorksheet) continue;
    auto groups = readListedGroups(run, workbook, partName);
    // Reading the worksheet checked its entry's data before anything else.
    if (groups) run.partRead(partName);
    if (!groups) return run.fail(groups.error());
    sheet.groups = std::move(*groups);
    for (ListedGroup& group : sheet.groups) {
      for (ListedSparkline& sparkline : group.sparklines) {
        auto problems = problemsOf(workbook, sparkline);
        if (!problems) return run.fail(problems.error());
        sparkline.problems = std::move(*problems);
      }
    }
  }
  if (auto checked = run.settle(); !checked) return std::unexpected(checked.error());
  return sheets;
}

Result<std::string> listingText(const std::vector<ListedSheet>& sheets) {
  std::string out;
  // Each text as quoteUnlessPlain shows it, ICU loaded first for one beyond ASCII.
  auto append = [&out](std::string_view text) -> Status {
    auto shown = quoteShownText(text);
    if (!shown) return std::unexpected(shown.error());
    out += *shown;
    return {};
  };
  for (const ListedSheet& sheet : sheets) {
    if (auto added = append(sheet.name); !added) return std::unexpected(added.error());
    // The kind stands outside the quotes: a chart sheet named My Chart gives "My Chart" (chart
    // sheet).
    if (sheet.kind != SheetKind::kWorksheet) out += " (" + std::string(sheetKindName(sheet.kind)) + ")";
    out += '\n';
    for (std::size_t g = 0; g < sheet.groups.size(); ++g) {
      const ListedGroup& group = sheet.groups[g];
      std::size_t count = group.sparklines.size();
      // Numbers start at 1 on each sheet, as in "group 1: 1 sparkline (line)".
      out += "  group " + std::to_string(g + 1) + ": " + std::to_string(count) +
             (count == 1 ? " sparkline (" : " sparklines (") + group.type + ")\n";
      for (const ListedSparkline& sparkline : group.sparklines) {
        out += "    ";
        if (auto added = append(sparkline.target); !added) return std::unexpected(added.error());
        out += " <- ";
        if (auto added = append(sparkline.range); !added) return std::unexpected(added.error());
        for (std::size_t i = 0; i < sparkline.problems.size(); ++i) {
          // Two problems give "  # target is empty; range names no sheet".
          out += (i == 0 ? "  # " : "; ") + sparkline.problems[i].text;
        }
        out += '\n';
      }
    }
  }
  return out;
}

Result<std::string> listWorkbook(Run& run, const Workbook& workbook) {
  auto sheets = readListing(run, workbook);
  if (!sheets) return std::unexpected(sheets.error());
  return listingText(*sheets);
}

Result<std::vector<ListedSheet>> readListingFile(Run& run, std::string_view path) {
  auto workbook = openWorkbookToList(run, path);
  if (!workbook) return std::unexpected(workbook.error());
  // The sheets hold strings of their own, so they outlive the workbook, which ends with this
  // function.
  return readListing(run, *workbook);
}

Result<std::string> listWorkbookFile(Run& run, std::string_view path) {
  auto sheets = readListingFile(run, path);
  if (!sheets) return std::unexpected(sheets.error());
  return listingText(*sheets);
}

}  // namespace xs
