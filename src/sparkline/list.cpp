#include "sparkline/list.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "sparkline/extension_list.h"
#include "sparkline/namespaces.h"
#include "sparkline/sparkline_check.h"
#include "text/quote.h"
#include "workbook/cell_reference.h"
#include "workbook/open.h"
#include "workbook/part_reader.h"
#include "workbook/sheet_kinds.h"

namespace xs {

namespace {

struct Sparkline {
  std::string target;
  std::string range;
};

struct Group {
  std::string type;
  std::vector<Sparkline> sparklines;
};

// The content of a worksheet's extension list (the root's last extLst child), if it has one.
class ExtLstLocator : public XmlHandler {
 public:
  explicit ExtLstLocator(std::string_view xml) : xml_(xml) {}
  std::optional<std::string_view> content;

  void onStart(const XmlTag& tag) override {
    if (tag.depth == 1 && tag.localName() == "extLst") contentBegin_ = tag.end;
  }
  void onEnd(const XmlTag& tag) override {
    if (tag.depth != 1 || tag.localName() != "extLst") return;
    content = tag.begin == tag.end ? std::string_view()
                                   : xml_.substr(contentBegin_, tag.begin - contentBegin_);
  }

 private:
  std::string_view xml_;
  std::size_t contentBegin_ = 0;
};

// The groups of a sparkline entry's content (a sparklineGroups element): every sparkline
// with the text of its f and sqref children. The content is wrapped in one element so that
// it parses as a document whatever its prefixes and white space.
class GroupReader : public XmlHandler {
 public:
  GroupReader() { receivesText = true; }
  std::vector<Group> groups;

  void onStart(const XmlTag& tag) override {
    auto name = tag.localName();
    if (tag.depth == 2 && name == "sparklineGroup") {
      Group& group = groups.emplace_back();
      const char* type = tag.attribute("type");
      group.type = type != nullptr ? type : "line";
    } else if (tag.depth == 4 && name == "sparkline" && !groups.empty()) {
      groups.back().sparklines.emplace_back();
    } else if (tag.depth == 5 && !groups.empty() && !groups.back().sparklines.empty()) {
      Sparkline& sparkline = groups.back().sparklines.back();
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

Result<std::vector<Group>> readGroups(const Workbook& workbook, const std::string& partName) {
  auto xml = readPartText(workbook, partName);
  if (!xml) return std::unexpected(xml.error());
  ExtLstLocator locator(*xml);
  if (auto parsed = parsePartText(*xml, locator); !parsed) return std::unexpected(parsed.error());
  std::vector<Group> groups;
  if (!locator.content) return groups;
  auto entries = readExtensionList(*locator.content);
  if (!entries) return std::unexpected(entries.error());
  for (const ExtensionEntry& entry : *entries) {
    if (entry.uri != sparklineExtensionUri) continue;
    GroupReader reader;
    std::string wrapped = "<w>" + entry.content + "</w>";
    if (auto parsed = parseXml(wrapped, reader); !parsed) return std::unexpected(parsed.error());
    for (Group& group : reader.groups) groups.push_back(std::move(group));
  }
  return groups;
}

// The text as is, or quoted when it is empty or holds what would make a line ambiguous.
Result<std::string> shown(std::string_view text) {
  auto quoted = quoteShownText(text);
  if (!quoted) return quoted;
  bool plain = !text.empty() && quoted->size() == text.size() + 2 &&
               text.find(' ') == std::string_view::npos;
  return plain ? std::string(text) : *quoted;
}

Status appendSparkline(std::string& out, const Workbook& workbook, const Sparkline& sparkline) {
  std::vector<std::string> problems;
  if (auto problem = targetProblem(sparkline.target)) problems.push_back(std::move(*problem));
  SourceCheck source = checkSourceRange(sparkline.range);
  if (source.problem) {
    problems.push_back(std::move(*source.problem));
  } else {
    auto index = sheetIndexOf(workbook, source.sheet);
    if (!index) return std::unexpected(index.error());
    if (!*index) problems.push_back(missingSheetProblem());
  }
  auto target = shown(sparkline.target);
  if (!target) return std::unexpected(target.error());
  auto range = shown(sparkline.range);
  if (!range) return std::unexpected(range.error());
  out += "    " + *target + " <- " + *range;
  for (std::size_t i = 0; i < problems.size(); ++i) out += (i == 0 ? "  # " : "; ") + problems[i];
  out += '\n';
  return {};
}

}  // namespace

Result<std::string> listWorkbook(const Workbook& workbook) {
  // An OpenDocument file or another zip archive would list as a workbook without sheets.
  if (!workbook.parts.contains("[Content_Types].xml")) {
    return fail("not an Office Open XML package: it has no [Content_Types].xml part");
  }
  auto kinds = sheetKinds(workbook);
  if (!kinds) return std::unexpected(kinds.error());
  std::string out;
  for (std::size_t i = 0; i < workbook.sheets.size(); ++i) {
    const auto& [name, partName] = workbook.sheets[i];
    SheetKind kind = (*kinds)[i];
    auto shownName = shown(name);
    if (!shownName) return shownName;
    out += *shownName;
    if (kind != SheetKind::worksheet) {
      out += " (" + std::string(sheetKindName(kind)) + ")\n";
      continue;
    }
    out += '\n';
    auto groups = readGroups(workbook, partName);
    if (!groups) return std::unexpected(groups.error());
    for (std::size_t g = 0; g < groups->size(); ++g) {
      const Group& group = (*groups)[g];
      std::size_t count = group.sparklines.size();
      out += "  group " + std::to_string(g + 1) + ": " + std::to_string(count) +
             (count == 1 ? " sparkline (" : " sparklines (") + group.type + ")\n";
      for (const Sparkline& sparkline : group.sparklines) {
        if (auto added = appendSparkline(out, workbook, sparkline); !added) {
          return std::unexpected(added.error());
        }
      }
    }
  }
  return out;
}

Result<std::string> listWorkbookFile(std::string_view path) {
  auto workbook = openWorkbook(path, {}, FileAccess::readOnly);
  if (!workbook) return std::unexpected(workbook.error());
  return listWorkbook(*workbook);
}

}  // namespace xs
