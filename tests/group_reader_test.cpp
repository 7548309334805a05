#include "sparkline/group_reader.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <utility>
#include <vector>

#include "support/package_builder.h"
#include "support/temp_dir.h"
#include "sparkline/add_group.h"
#include "sparkline/request.h"
#include "workbook/find.h"
#include "workbook/open.h"

namespace xs {

namespace {

const std::string kReaderMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string kReaderX14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
const std::string kReaderXm = "http://schemas.microsoft.com/office/excel/2006/main";
const std::string kReaderXr2 = "http://schemas.microsoft.com/office/spreadsheetml/2015/revision2";
const std::string kReaderMc = "http://schemas.openxmlformats.org/markup-compatibility/2006";
const std::string kReaderUri = "{05C60535-1F16-4fd2-B633-F4F36F0B64E0}";

// What the reader tells one group from another by: its type and its sparklines' texts.
struct Meaning {
  std::string type;
  std::vector<std::pair<std::string, std::string>> sparklines;  // (target, range)
  friend bool operator==(const Meaning&, const Meaning&) = default;
};
Meaning meaningOf(const SparklineGroup& group) {
  Meaning meaning{group.type, {}};
  for (const SparklineText& s : group.sparklines) meaning.sparklines.emplace_back(s.target, s.range);
  return meaning;
}

// The groups of the one worksheet of a workbook whose worksheet part is sheetXml, loaded as
// the tool loads it.
SheetGroups groupsOfSheet(const std::string& sheetXml) {
  xs::Run run;
  TempDir dir;
  auto workbook = openWorkbook(run, dir.write("book.xlsx", buildPackage(minimalWorkbook({{"S", sheetXml}}))));
  EXPECT_TRUE(workbook) << workbook.error().text;
  if (!workbook) return {};
  auto sheet = findWorksheet(run, *workbook, "S");
  EXPECT_TRUE(sheet) << sheet.error().text;
  if (!sheet) return {};
  auto groups = readSheetGroups(**sheet, GroupDetail::kWrittenForm);
  EXPECT_TRUE(groups) << groups.error().text;
  if (!groups) return SheetGroups{};
  // A sink is told where each written form stands instead: the list's text around what its
  // start tag declares besides, put together, is the same.
  struct Spans : SparklineSink {
    std::string_view list;
    std::vector<std::string> written;
    void startGroup(const SparklineGroup&) override {}
    void take(SparklineText&&) override {}
    void endGroup(SparklineGroup&& group, const WrittenSpans& w) override {
      EXPECT_EQ(group.xml, "");
      written.push_back(std::string(list.substr(w.begin, w.startTagClose - w.begin)) + w.declarations +
                        std::string(list.substr(w.startTagClose, w.end - w.startTagClose)));
    }
  } spans;
  spans.list = groups->list;
  auto sunk = readSheetGroups(**sheet, GroupDetail::kWrittenForm, &spans);
  EXPECT_TRUE(sunk) << sunk.error().text;
  EXPECT_EQ(spans.written.size(), groups->groups.size());
  for (std::size_t g = 0; g < std::min(spans.written.size(), groups->groups.size()); ++g) {
    EXPECT_EQ(spans.written[g], groups->groups[g].xml);
  }
  groups->list = {};  // the worksheet's text, which goes with the workbook
  return *groups;
}

// A worksheet whose root has the given attributes (after the default namespace) and whose
// extension list holds the given entries.
std::string worksheetWithEntries(const std::string& rootAttributes, const std::string& entries) {
  return "<?xml version=\"1.0\"?>\n<worksheet xmlns=\"" + kReaderMain + "\"" + rootAttributes +
         "><sheetData/><extLst>" + entries + "</extLst></worksheet>";
}

std::string sparklineEntry(const std::string& content, const std::string& attributes = "") {
  return "<ext" + attributes + " uri=\"" + kReaderUri + "\">" + content + "</ext>";
}

const std::string kOneSparkline =
    "<x14:sparklines><x14:sparkline><xm:f>&apos;My data&apos;!A1:E1</xm:f><xm:sqref>F1</xm:sqref>"
    "</x14:sparkline></x14:sparklines>";

// Prefixes bound where producers bind them (x14 on the ext element, xm on the container, xr2
// on the root, which marks it ignorable) are declared on the group's start tag, in the order
// of their first use, and the group's bytes are otherwise kept.
TEST(GroupReader, GroupDeclaresThePrefixesItTookFromOutside) {
  const std::string group = "<x14:sparklineGroup type=\"column\" xr2:uid=\"{U}\"><x14:colorSeries rgb=\"FF376092\"/>" +
                            kOneSparkline + "</x14:sparklineGroup>";
  SheetGroups read = groupsOfSheet(worksheetWithEntries(
      " xmlns:xr2=\"" + kReaderXr2 + "\" xmlns:mc=\"" + kReaderMc + "\" mc:Ignorable=\"x14ac xr2\"",
      sparklineEntry("<x14:sparklineGroups xmlns:xm=\"" + kReaderXm + "\">" + group + "</x14:sparklineGroups>",
                     " xmlns:x14=\"" + kReaderX14 + "\"")));
  EXPECT_EQ(read.problem, "");
  ASSERT_EQ(read.groups.size(), 1u);
  EXPECT_EQ(read.groups[0].xml,
            "<x14:sparklineGroup type=\"column\" xr2:uid=\"{U}\" xmlns:x14=\"" + kReaderX14 +
                "\" xmlns:xr2=\"" + kReaderXr2 + "\" xmlns:xm=\"" + kReaderXm +
                "\"><x14:colorSeries rgb=\"FF376092\"/>" + kOneSparkline + "</x14:sparklineGroup>");
  EXPECT_EQ(meaningOf(read.groups[0]),
            (Meaning{"column", {{"F1", "'My data'!A1:E1"}}}));
  // x14 is declared on the ext element, not the root: only the root's ignorable prefix counts.
  EXPECT_EQ(read.groups[0].ignorable, (std::vector<XmlAttribute>{{"xmlns", "xr2", kReaderXr2}}));
}

TEST(GroupReader, DeclarationsAreAddedOnlyWhereTheGroupReliesOnThem) {
  struct Case {
    std::string what;
    std::string rootAttributes;
    std::string entry;           // "@" stands for the group as written
    std::string groupAsWritten;
    std::string expected;        // the group as read
  } cases[] = {
      {"every prefix declared inside the group", "",
       sparklineEntry("<a:sparklineGroups xmlns:a=\"" + kReaderX14 + "\">@</a:sparklineGroups>"),
       "<a:sparklineGroup xmlns:a=\"" + kReaderX14 + "\"><a:sparklines><a:sparkline><m:f xmlns:m=\"" +
           kReaderXm + "\">S!A1:E1</m:f><m:sqref xmlns:m=\"" + kReaderXm +
           "\">F1</m:sqref></a:sparkline></a:sparklines></a:sparklineGroup>",
       "@"},
      {"the default namespace", "",
       sparklineEntry("<sparklineGroups xmlns=\"" + kReaderX14 + "\" xmlns:xm=\"" + kReaderXm +
                      "\">@</sparklineGroups>"),
       "<sparklineGroup><sparklines><sparkline><xm:f>S!A1:E1</xm:f><xm:sqref>F1</xm:sqref></sparkline>"
       "</sparklines></sparklineGroup>",
       "<sparklineGroup xmlns=\"" + kReaderX14 + "\" xmlns:xm=\"" + kReaderXm +
           "\"><sparklines><sparkline><xm:f>S!A1:E1</xm:f><xm:sqref>F1</xm:sqref></sparkline>"
           "</sparklines></sparklineGroup>"},
      {"bound on the root, a blank before the end of the start tag",
       " xmlns:x14=\"" + kReaderX14 + "\" xmlns:xm=\"" + kReaderXm + "\"",
       sparklineEntry("<x14:sparklineGroups>@</x14:sparklineGroups>"),
       "<x14:sparklineGroup >" + kOneSparkline + "</x14:sparklineGroup>",
       "<x14:sparklineGroup  xmlns:x14=\"" + kReaderX14 + "\" xmlns:xm=\"" + kReaderXm + "\">" +
           kOneSparkline + "</x14:sparklineGroup>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string entry = c.entry;
    entry.replace(entry.find('@'), 1, c.groupAsWritten);
    SheetGroups read = groupsOfSheet(worksheetWithEntries(c.rootAttributes, entry));
    EXPECT_EQ(read.problem, "");
    ASSERT_EQ(read.groups.size(), 1u);
    EXPECT_EQ(read.groups[0].xml, c.expected == "@" ? c.groupAsWritten : c.expected);
    EXPECT_EQ(read.groups[0].sparklines.size(), 1u);
  }
}

// Unprefixed names in no namespace stay so inside a worksheet whose default namespace is
// SpreadsheetML: the group undeclares it.
TEST(GroupReader, NoNamespaceIsKeptWithAnEmptyDefault) {
  const std::string sheet =
      "<?xml version=\"1.0\"?>\n<x:worksheet xmlns:x=\"" + kReaderMain + "\"><x:sheetData/><x:extLst>" +
      sparklineEntry("<sparklineGroups><sparklineGroup type=\"stacked\"><sparklines><sparkline>"
                     "<sqref>A1</sqref></sparkline></sparklines></sparklineGroup></sparklineGroups>") +
      "</x:extLst></x:worksheet>";
  SheetGroups read = groupsOfSheet(sheet);
  EXPECT_EQ(read.problem, "");
  ASSERT_EQ(read.groups.size(), 1u);
  EXPECT_EQ(read.groups[0].xml,
            "<sparklineGroup type=\"stacked\" xmlns=\"\"><sparklines><sparkline><sqref>A1</sqref>"
            "</sparkline></sparklines></sparklineGroup>");
  EXPECT_EQ(meaningOf(read.groups[0]), (Meaning{"stacked", {{"A1", ""}}}));
}

TEST(GroupReader, IdentitiesOfEveryEntryInOrder) {
  const std::string declarations = " xmlns:x14=\"" + kReaderX14 + "\" xmlns:xm=\"" + kReaderXm + "\"";
  auto group = [](const std::string& attributes, const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string xml = "<x14:sparklineGroup" + attributes + "><x14:sparklines>";
    for (const auto& [target, range] : pairs) {
      xml += "<x14:sparkline>\n  <xm:f>" + range + "</xm:f><xm:sqref>" + target + "</xm:sqref></x14:sparkline>";
    }
    return xml + "</x14:sparklines></x14:sparklineGroup>";
  };
  SheetGroups read = groupsOfSheet(worksheetWithEntries(
      declarations,
      sparklineEntry("<x14:sparklineGroups>" + group("", {{"F1", "S!A1:E1"}, {"F2", "S!A2:E2"}}) +
                     group(" type=\"column\"", {{"G1", "S!A1:A9"}}) + "</x14:sparklineGroups>") +
          "<ext uri=\"{78C0D931-6437-407d-A8EE-F0AAD7539E65}\"><x14:conditionalFormattings/></ext>" +
          sparklineEntry("<x14:sparklineGroups>" + group(" type=\"line\"", {{"H1", "S!B1:B2"}}) +
                         "</x14:sparklineGroups>")));
  EXPECT_EQ(read.problem, "");
  std::vector<Meaning> identities;
  for (const SparklineGroup& g : read.groups) identities.push_back(meaningOf(g));
  EXPECT_EQ(identities, (std::vector<Meaning>{
                            {"line", {{"F1", "S!A1:E1"}, {"F2", "S!A2:E2"}}},
                            {"column", {{"G1", "S!A1:A9"}}},
                            {"line", {{"H1", "S!B1:B2"}}},
                        }));
  for (const SparklineGroup& g : read.groups) EXPECT_EQ(g.ignorable, std::vector<XmlAttribute>{});
}

// The one reader serves the listing, --copy and the merge: the groups of every element of an
// entry, the sparklines of a group wherever they sit two levels below it, the whole text of
// sqref and f; and where the entry's first element, the container the merge extends, holds
// its groups.
TEST(GroupReader, ReadsWhatTheListingAndTheMergeRead) {
  const std::string sparkline = "<x14:sparkline><xm:f>S!A1:E1</xm:f><xm:sqref>F1</xm:sqref></x14:sparkline>";
  const std::string group = "<x14:sparklineGroup><x14:sparklines>" + sparkline + "</x14:sparklines></x14:sparklineGroup>";
  struct Case {
    std::string what;
    std::string content;  // of the sparkline entry
    std::vector<Meaning> groups;
    std::string inner;    // the container's content, as the merge keeps it
    std::string failure;  // why the merge can't extend the entry
  } cases[] = {
      {"one container", "<x14:sparklineGroups>" + group + "</x14:sparklineGroups>",
       {{"line", {{"F1", "S!A1:E1"}}}}, group, ""},
      {"a second container is read too, the first is extended",
       "<x14:sparklineGroups>" + group + "</x14:sparklineGroups><x14:sparklineGroups><x14:sparklineGroup type=\"column\">"
       "<x14:sparklines>" + sparkline + "</x14:sparklines></x14:sparklineGroup></x14:sparklineGroups>",
       {{"line", {{"F1", "S!A1:E1"}}}, {"column", {{"F1", "S!A1:E1"}}}}, group, ""},
      {"a sparkline outside the sparklines element",
       "<x14:sparklineGroups><x14:sparklineGroup><x14:sparklines/><x14:other>" + sparkline +
           "</x14:other></x14:sparklineGroup></x14:sparklineGroups>",
       {{"line", {{"F1", "S!A1:E1"}}}}, "<x14:sparklineGroup><x14:sparklines/><x14:other>" + sparkline +
           "</x14:other></x14:sparklineGroup>", ""},
      {"texts split by markup, all of it kept",
       "<x14:sparklineGroups><x14:sparklineGroup><x14:sparklines><x14:sparkline><xm:f>S!A1<b>:x</b>:E1<!-- c --></xm:f>"
       "<xm:sqref><![CDATA[F]]>1</xm:sqref></x14:sparkline></x14:sparklines></x14:sparklineGroup></x14:sparklineGroups>",
       {{"line", {{"F1", "S!A1:x:E1"}}}}, "", ""},
      {"another first element",
       "<x14:groups>" + group + "</x14:groups>", {{"line", {{"F1", "S!A1:E1"}}}}, "",
       "the sparkline extension holds <x14:groups> where a sparklineGroups element was expected"},
      {"blank content", " \n", {}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string list = sparklineEntry(c.content);
    auto read = readGroups(list, GroupDetail::kMeaning);
    ASSERT_TRUE(read) << read.error().text;
    std::vector<Meaning> groups;
    for (const SparklineGroup& g : read->groups) groups.push_back(meaningOf(g));
    EXPECT_EQ(groups, c.groups);
    ASSERT_EQ(read->containers.size(), 1u);
    const SparklineContainer& container = read->containers[0];
    EXPECT_EQ(container.failure, c.failure);
    if (c.failure.empty() && !c.inner.empty()) {
      const ExtensionSpan& entry = read->entries[0];
      const std::string_view content = std::string_view(list).substr(entry.begin, entry.end - entry.begin);
      EXPECT_EQ(content.substr(container.innerBegin, container.innerEnd - container.innerBegin), c.inner);
    }
  }
}

// A worksheet that had no extension list reads, once a group is added to it, as the list the
// save will write: the new group in a list of no attributes of its own.
TEST(GroupReader, ReadsAGroupAddedToASheetWithoutAList) {
  xs::Run run;
  TempDir dir;
  auto workbook = openWorkbook(run, dir.write("book.xlsx", buildPackage(minimalWorkbook({{"S", worksheetXml()}}))));
  ASSERT_TRUE(workbook) << workbook.error().text;
  SparklineRequest request;
  request.locations = {"F1"};
  request.ranges = {"S!A1:E1"};
  ASSERT_TRUE(addSparklineGroup(run, *workbook, "S", request));
  auto sheet = findWorksheet(run, *workbook, "S");
  ASSERT_TRUE(sheet);
  ASSERT_FALSE((*sheet)->spans.hasExtLst);
  auto groups = readSheetGroups(**sheet, GroupDetail::kWrittenForm);
  ASSERT_TRUE(groups) << groups.error().text;
  EXPECT_EQ(groups->problem, "");
  ASSERT_EQ(groups->groups.size(), 1u);
  EXPECT_EQ(meaningOf(groups->groups[0]), (Meaning{"line", {{"F1", "S!A1:E1"}}}));
}

TEST(GroupReader, ProblemsOfGroupsThatCantBeTakenAsTheyAre) {
  const std::string declarations = " xmlns:x14=\"" + kReaderX14 + "\" xmlns:xm=\"" + kReaderXm + "\"";
  struct Case {
    std::string what;
    std::string content;  // of the sparkline entry
    std::string problem;
  } cases[] = {
      {"a prefix declared nowhere",
       "<x14:sparklineGroups><x14:sparklineGroup q:uid=\"1\">" + kOneSparkline +
           "</x14:sparklineGroup></x14:sparklineGroups>",
       "prefix q is not declared"},
      {"an element of an undeclared prefix deep inside",
       "<x14:sparklineGroups><x14:sparklineGroup><x14:sparklines><x14:sparkline><xm:f>S!A1</xm:f>"
       "<xm:sqref>F1</xm:sqref><z:note/></x14:sparkline></x14:sparklines></x14:sparklineGroup>"
       "</x14:sparklineGroups>",
       "prefix z is not declared"},
      {"another element than the container",
       "<x14:conditionalFormattings><x14:sparklineGroup/></x14:conditionalFormattings>",
       "the sparkline extension holds <x14:conditionalFormattings> where a sparklineGroups element "
       "was expected"},
      {"a group without sparklines",
       "<x14:sparklineGroups><x14:sparklineGroup type=\"line\"/></x14:sparklineGroups>",
       "a group has no sparklines element"},
      {"a sparkline without a target",
       "<x14:sparklineGroups><x14:sparklineGroup><x14:sparklines><x14:sparkline><xm:f>S!A1:E1</xm:f>"
       "</x14:sparkline></x14:sparklines></x14:sparklineGroup></x14:sparklineGroups>",
       "a sparkline has no sqref element"},
      {"an undeclared prefix outside any group is not the groups' concern",
       "<x14:sparklineGroups><q:other/><x14:sparklineGroup>" + kOneSparkline +
           "</x14:sparklineGroup></x14:sparklineGroups>",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SheetGroups read = groupsOfSheet(worksheetWithEntries(declarations, sparklineEntry(c.content)));
    EXPECT_EQ(read.problem, c.problem);
  }
  // A worksheet without an extension list holds no group.
  SheetGroups none = groupsOfSheet(worksheetXml());
  EXPECT_TRUE(none.groups.empty());
  EXPECT_EQ(none.problem, "");
}

}  // namespace

}  // namespace xs
