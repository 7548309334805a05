#include "sparkline/list.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/locked_file.h"
#include "sparkline/extension_list.h"
#include "sparkline/namespaces.h"
#include "text/quote.h"
#include "workbook/cell_reference.h"
#include "workbook/find.h"
#include "workbook/open.h"
#include "workbook/package_names.h"
#include "workbook/sheet_name.h"
#include "workbook/worksheet_reader.h"
#include "xml/xml.h"

namespace xs {

namespace {

// The groups of a sparkline entry's content (a sparklineGroups element): every sparkline
// with the text of its f and sqref children. The content is wrapped in one element so that
// it parses as a document whatever its prefixes and white space.
class GroupReader : public XmlHandler {
 public:
  GroupReader() { receivesText = true; }
  std::vector<ListedGroup> groups;

  void onStart(const XmlTag& tag) override {
    auto name = tag.localName();
    if (tag.depth == 2 && name == "sparklineGroup") {
      ListedGroup& group = groups.emplace_back();
      const char* type = tag.attribute("type");
      group.type = type != nullptr ? type : "line";
    } else if (tag.depth == 4 && name == "sparkline" && !groups.empty()) {
      groups.back().sparklines.emplace_back();
    } else if (tag.depth == 5 && !groups.empty() && !groups.back().sparklines.empty()) {
      ListedSparkline& sparkline = groups.back().sparklines.back();
      text_ = name == "f" ? &sparkline.range : name == "sqref" ? &sparkline.target : nullptr;
    }
  }
  void onEnd(const XmlTag& tag) override {
    if (tag.depth == 5) text_ = nullptr;
  }
  void onText(std::string_view text) override {
    if (text_ != nullptr) text_->append(text);
  }

 private:
  std::string* text_ = nullptr;
};

// The groups of the worksheet's extension list. The worksheet is read as the add run reads
// it (streamed, and so within the same bound of memory), its cells unchecked.
Result<std::vector<ListedGroup>> readGroups(Run& run, const Workbook& workbook, const std::string& partName) {
  StreamBounds bounds;
  bounds.threads = &run.threads();
  auto content = readExtLstContent(workbook, partName, bounds);
  if (!content) return std::unexpected(content.error());
  std::vector<ListedGroup> groups;
  if (!*content) return groups;
  auto entries = readExtensionList(**content);
  if (!entries) return std::unexpected(entries.error());
  for (const ExtensionEntry& entry : *entries) {
    if (entry.uri != kSparklineExtensionUri) continue;
    GroupReader reader;
    std::string wrapped = "<w>" + entry.content + "</w>";
    if (auto parsed = parseXml(wrapped, reader); !parsed) return std::unexpected(parsed.error());
    for (ListedGroup& group : reader.groups) groups.push_back(std::move(group));
  }
  return groups;
}

// A sparkline's problems: its target's, its range's form, and whether its sheet exists.
Result<std::vector<Problem>> problemsOf(const Workbook& workbook, const ListedSparkline& sparkline) {
  std::vector<Problem> problems;
  if (auto problem = targetProblem(sparkline.target)) problems.push_back(std::move(*problem));
  SourceCheck source = checkSourceRange(sparkline.range);
  for (Problem& problem : source.problems) problems.push_back(std::move(problem));
  if (source.sheet) {
    auto index = sheetIndexOf(workbook, *source.sheet);
    if (!index) return std::unexpected(index.error());
    if (!*index) problems.push_back(missingSheetProblem());
  }
  return problems;
}

}  // namespace

Status checkOfficePackage(const Workbook& workbook) {
  if (!workbook.parts.contains(std::string(kContentTypesPart))) {
    return fail("not an Office Open XML package: it has no " + std::string(kContentTypesPart) + " part");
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
    ListedSheet& sheet = sheets.emplace_back(ListedSheet{name, (*kinds)[i], {}});
    if (sheet.kind != SheetKind::kWorksheet) continue;
    auto groups = readGroups(run, workbook, partName);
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
    if (sheet.kind != SheetKind::kWorksheet) out += " (" + std::string(sheetKindName(sheet.kind)) + ")";
    out += '\n';
    for (std::size_t g = 0; g < sheet.groups.size(); ++g) {
      const ListedGroup& group = sheet.groups[g];
      std::size_t count = group.sparklines.size();
      out += "  group " + std::to_string(g + 1) + ": " + std::to_string(count) +
             (count == 1 ? " sparkline (" : " sparklines (") + group.type + ")\n";
      for (const ListedSparkline& sparkline : group.sparklines) {
        out += "    ";
        if (auto added = append(sparkline.target); !added) return std::unexpected(added.error());
        out += " <- ";
        if (auto added = append(sparkline.range); !added) return std::unexpected(added.error());
        for (std::size_t i = 0; i < sparkline.problems.size(); ++i) {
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
  return readListing(run, *workbook);
}

Result<std::string> listWorkbookFile(Run& run, std::string_view path) {
  auto sheets = readListingFile(run, path);
  if (!sheets) return std::unexpected(sheets.error());
  return listingText(*sheets);
}

}  // namespace xs
