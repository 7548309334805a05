#include "sparkline/copy_groups.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "files/file_descriptor.h"
#include "support/cli_table.h"
#include "support/folder_events.h"
#include "support/namespace_check.h"
#include "support/package_builder.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "workbook/open.h"
#include "zip/zip_reader.h"

namespace xs {

namespace {

const std::string kCopyX14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
const std::string kCopyXm = "http://schemas.microsoft.com/office/excel/2006/main";
const std::string kCopyUri = "{05C60535-1F16-4fd2-B633-F4F36F0B64E0}";

using CopyPairs = std::vector<std::pair<std::string, std::string>>;  // (target, range)

// A group as a producer writes it (prefixes bound on the ext element and the container), in
// a look of its own: the colour tells groups of the same identity apart.
std::string producerGroup(const std::string& type, const CopyPairs& pairs, const std::string& colour = "FF376092") {
  std::string xml = "<x14:sparklineGroup type=\"" + type + "\" displayEmptyCellsAs=\"zero\" markers=\"1\">"
                    "<x14:colorSeries rgb=\"" + colour + "\"/><x14:sparklines>";
  for (const auto& [target, range] : pairs) {
    xml += "<x14:sparkline><xm:f>" + range + "</xm:f><xm:sqref>" + target + "</xm:sqref></x14:sparkline>";
  }
  return xml + "</x14:sparklines></x14:sparklineGroup>";
}

std::string numbersRows() {
  std::string rows = "<sheetData>";
  for (int r = 1; r <= 3; ++r) {
    rows += "<row r=\"" + std::to_string(r) + "\">";
    for (char c = 'A'; c <= 'E'; ++c) {
      rows += "<c r=\"" + std::string(1, c) + std::to_string(r) + "\"><v>" + std::to_string(r * (c - 'A' + 2)) + "</v></c>";
    }
    rows += "</row>";
  }
  return rows + "</sheetData>";
}

// A worksheet with rows of numbers and, when groups are given, a sparkline entry holding them.
std::string sheetHolding(const std::vector<std::string>& groups) {
  std::string content = numbersRows();
  if (!groups.empty()) {
    content += "<extLst><ext xmlns:x14=\"" + kCopyX14 + "\" uri=\"" + kCopyUri +
               "\"><x14:sparklineGroups xmlns:xm=\"" + kCopyXm + "\">";
    for (const auto& g : groups) content += g;
    content += "</x14:sparklineGroups></ext></extLst>";
  }
  return worksheetXml(content);
}

const std::string kGroupA = producerGroup("line", {{"F1", "Sheet1!A1:E1"}, {"F2", "Sheet1!A2:E2"}});
const std::string kGroupB = producerGroup("column", {{"G1", "Sheet1!A1:E1"}});
const std::string kNotesGroup = producerGroup("stacked", {{"F3", "Notes!A3:E3"}});

const std::string kCopyUsage =
    "usage: xlsx-sparkline WORKBOOK SHEET TARGET-CELLS SOURCE-RANGES\n"
    "       xlsx-sparkline --list [--json] WORKBOOK\n"
    "       xlsx-sparkline --copy TEMPLATE WORKBOOK\n"
    "Try 'xlsx-sparkline --help' for more information.\n";

// The worksheet with its root binding Markup Compatibility under compat, not mc.
std::string compatRoot(std::string sheet) {
  sheet.insert(sheet.find("<worksheet ") + 11,
               "xmlns:compat=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" compat:Ignorable=\"x14ac\" "
               "xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\" ");
  return sheet;
}

std::string package(const std::vector<std::pair<std::string, std::string>>& sheets) {
  return buildPackage(minimalWorkbook(sheets));
}

// The listing as JSON without the workbook's path, which is all that tells two files apart.
std::string listedGroups(const std::string& path) {
  ToolRun run = runTool({"--list", "--json", path});
  EXPECT_EQ(run.status, 0) << run.out;
  auto sheets = run.out.find(",\"sheets\":");
  return sheets == std::string::npos ? run.out : run.out.substr(sheets);
}

TEST(CopyCommand, RunsAsTheTableSays) {
  const std::string templateBook = package({{"Sheet1", sheetHolding({kGroupA, kGroupB})}, {"Notes", sheetHolding({})}});
  const std::string plainBook = package({{"Sheet1", sheetHolding({})}, {"Notes", sheetHolding({})}});
  // The template at @t, which no run changes, and the workbook at @w.
  auto files = [](const std::string& templateName, const std::string& templateBytes,
                  const std::string& workbookName, const std::string& workbookBytes, bool changes) {
    return std::vector<CliFile>{{"@t", templateName, templateBytes, false},
                                {"@w", workbookName, workbookBytes, changes}};
  };
  struct Case {
    std::string what;
    std::string templateName, templateBytes;
    std::string workbookName, workbookBytes;
    std::vector<std::string> arguments;  // "@t" and "@w" stand for the two paths
    std::string out;                     // likewise
    int status;
    bool changed;
  } cases[] = {
      {"the groups are put back", "t.xlsx", templateBook, "w.xlsx", plainBook,
       {"--copy", "@t", "@w"}, "", 0, true},
      {"any of the five extensions on both", "t.xltm", templateBook, "w.xlam", plainBook,
       {"--copy", "@t", "@w"}, "", 0, true},
      {"the sheet found in any letter case", "t.xlsx", templateBook, "w.xlsx",
       package({{"SHEET1", sheetHolding({})}}), {"--copy", "@t", "@w"}, "", 0, true},
      {"only the group it lacks, though the held one looks different", "t.xlsx", templateBook,
       "w.xlsx", package({{"Sheet1", sheetHolding({producerGroup("line", {{"F1", "Sheet1!A1:E1"}, {"F2", "Sheet1!A2:E2"}}, "FF00FF00")})}}),
       {"--copy", "@t", "@w"}, "", 0, true},
      {"same sparklines but another type is not held", "t.xlsx", templateBook, "w.xlsx",
       package({{"Sheet1", sheetHolding({kGroupA, producerGroup("line", {{"G1", "Sheet1!A1:E1"}})})}}),
       {"--copy", "@t", "@w"}, "", 0, true},
      {"Markup Compatibility bound under another prefix", "t.xlsx", templateBook, "w.xlsx",
       package({{"Sheet1", compatRoot(sheetHolding({}))}, {"Notes", sheetHolding({})}}), {"--copy", "@t", "@w"}, "", 0,
       true},
      {"every group held: nothing written", "t.xlsx", templateBook, "w.xlsx", templateBook,
       {"--copy", "@t", "@w"}, "", 0, false},
      {"held in another order counts sparkline by sparkline", "t.xlsx",
       package({{"Sheet1", sheetHolding({kGroupA})}}), "w.xlsx",
       package({{"Sheet1", sheetHolding({producerGroup("line", {{"F2", "Sheet1!A2:E2"}, {"F1", "Sheet1!A1:E1"}})})}}),
       {"--copy", "@t", "@w"}, "", 0, true},
      {"the same file: nothing written", "t.xlsx", templateBook, "w.xlsx", plainBook,
       {"--copy", "@w", "@w"}, "", 0, false},
      {"a template without groups: nothing written", "t.xlsx", plainBook, "w.xlsx", plainBook,
       {"--copy", "@t", "@w"}, "", 0, false},
      {"a template sheet the workbook lacks", "t.xlsx",
       package({{"Sheet1", sheetHolding({kGroupA})}, {"Data", sheetHolding({kGroupB})}}), "w.xlsx",
       plainBook, {"--copy", "@t", "@w"}, "sheet Data does not exist\n", 1, false},
      {"a chart sheet of that name in the workbook", "t.xlsx", templateBook, "w.xlsx",
       buildPackage([] {
         auto entries = minimalWorkbook({{"Sheet1", sheetHolding({})}});
         for (auto& e : entries) {
           if (e.name == "[Content_Types].xml") {
             e.data.replace(e.data.find("worksheet+xml"), 13, "chartsheet+xml");
           }
         }
         return entries;
       }()),
       {"--copy", "@t", "@w"}, "sheet Sheet1 is not a worksheet\n", 1, false},
      {"a malformed group in the template", "t.xlsx",
       package({{"Sheet1", sheetHolding({kGroupA})},
                {"Notes", sheetHolding({"<x14:sparklineGroup q:uid=\"1\"><x14:sparklines/></x14:sparklineGroup>"})}}),
       "w.xlsx", plainBook, {"--copy", "@t", "@w"},
       "template sheet Notes holds a malformed sparkline group: prefix q is not declared\n", 1, false},
      {"the workbook's own sparkline entry is malformed", "t.xlsx", templateBook, "w.xlsx",
       package({{"Sheet1", worksheetXml(numbersRows() + "<extLst><ext xmlns:x14=\"" + kCopyX14 + "\" uri=\"" +
                                        kCopyUri + "\"><x14:other/></ext></extLst>")}}),
       {"--copy", "@t", "@w"},
       "the sparkline extension holds <x14:other> where a sparklineGroups element was expected\n", 1, false},
      {"a workbook that is no zip archive", "t.xlsx", templateBook, "w.xlsx", "not a workbook",
       {"--copy", "@t", "@w"}, "zip: not a valid zip file\n", 1, false},
      {"a missing workbook", "t.xlsx", templateBook, "w.xlsx", plainBook,
       {"--copy", "@t", "@w.missing"}, "open @w.missing: no such file or directory\n", 1, false},
      {"a workbook of another extension", "t.xlsx", templateBook, "w.xls", plainBook,
       {"--copy", "@t", "@w"}, "unsupported workbook file format\n", 1, false},
      {"a workbook of another extension with nothing to copy", "t.xlsx", plainBook, "w.xls", plainBook,
       {"--copy", "@t", "@w"}, "", 0, false},
      {"one file only", "t.xlsx", templateBook, "w.xlsx", plainBook, {"--copy", "@t"}, kCopyUsage, 2, false},
      {"three files are the main mode's four arguments", "t.xlsx", templateBook, "w.xlsx", plainBook,
       {"--copy", "@t", "@w", "@w"}, "open --copy: no such file or directory\n", 1, false},
  };
  std::vector<CliCase> table;
  for (const Case& c : cases) {
    table.push_back({c.what, files(c.templateName, c.templateBytes, c.workbookName, c.workbookBytes, c.changed),
                     c.arguments, c.out, c.status});
  }
  expectCliCases(table);
}

// A group is held when the workbook has one that refers to the same cells, however it spells
// them: what a program that keeps the groups writes on a re-save.
TEST(CopyCommand, AGroupIsHeldByWhatItsReferencesMean) {
  struct Case {
    std::string what;
    CopyPairs inTemplate, inWorkbook;
    bool held;
  } cases[] = {
      {"quotes taken off", {{"F1", "'Sheet1'!A1:E1"}}, {{"F1", "Sheet1!A1:E1"}}, true},
      {"$ ignored", {{"F1", "Sheet1!$A$1:$E$1"}}, {{"F1", "Sheet1!A1:E1"}}, true},
      {"the sheet and the cells in another letter case", {{"F1", "sheet1!a1:e1"}}, {{"F1", "Sheet1!A1:E1"}}, true},
      {"'' read as '", {{"F1", "'Bob''s'!A1:E1"}}, {{"F1", "'BOB''S'!$A1:E$1"}}, true},
      {"a target with $ or in lower case", {{"$F$1", "Sheet1!A1:E1"}, {"f2", "Sheet1!A2:E2"}},
       {{"F1", "Sheet1!A1:E1"}, {"F2", "Sheet1!A2:E2"}}, true},
      {"a sheet the workbook lacks, in another case", {{"F1", "Gone!A1:E1"}}, {{"F1", "'gone'!A1:E1"}}, true},
      {"a text that is no reference, the same", {{"F1", "Sheet1!A1:E1x"}}, {{"F1", "Sheet1!A1:E1x"}}, true},
      {"a text that is no reference, in another case", {{"F1", "Sheet1!A1:E1x"}}, {{"F1", "sheet1!a1:e1x"}}, false},
      {"other cells", {{"F1", "Sheet1!A1:E1"}}, {{"F1", "Sheet1!A1:E2"}}, false},
      {"another sheet", {{"F1", "Sheet1!A1:E1"}}, {{"F1", "Notes!A1:E1"}}, false},
      {"another target", {{"F1", "Sheet1!A1:E1"}}, {{"G1", "Sheet1!A1:E1"}}, false},
      {"a quote kept inside the name", {{"F1", "'Sheet1'!A1:E1"}}, {{"F1", "'''Sheet1'''!A1:E1"}}, false},
  };
  auto book = [](const CopyPairs& pairs) {
    return package({{"Sheet1", sheetHolding({producerGroup("line", pairs)})}, {"Bob's", sheetHolding({})},
                    {"Notes", sheetHolding({})}});
  };
  std::vector<CliCase> table;
  for (const Case& c : cases) {
    table.push_back({c.what,
                     {{"@t", "t.xlsx", book(c.inTemplate), false}, {"@w", "w.xlsx", book(c.inWorkbook), !c.held}},
                     {"--copy", "@t", "@w"}, "", 0});
  }
  // The reader of --list finds a group in a second container of the entry: so does --copy.
  const std::string second = worksheetXml(
      numbersRows() + "<extLst><ext xmlns:x14=\"" + kCopyX14 + "\" uri=\"" + kCopyUri +
      "\"><x14:sparklineGroups xmlns:xm=\"" + kCopyXm + "\">" + kGroupB +
      "</x14:sparklineGroups><x14:sparklineGroups xmlns:xm=\"" + kCopyXm + "\">" + kGroupA +
      "</x14:sparklineGroups></ext></extLst>");
  table.push_back({"held in a second container",
                   {{"@t", "t.xlsx", package({{"Sheet1", sheetHolding({kGroupA})}}), false},
                    {"@w", "w.xlsx", package({{"Sheet1", second}}), false}},
                   {"--copy", "@t", "@w"}, "", 0});
  expectCliCases(table);
}

// What the template's groups become in the workbook: the listing of the result is the
// template's, groups the workbook held stay first and keep their look, and the parts the copy
// has no business with keep their compressed bytes.
TEST(CopyCommand, TheResultHoldsTheTemplatesGroups) {
  xs::Run state;
  TempDir dir;
  const std::string templatePath = dir.write(
      "t.xlsx", package({{"Sheet1", sheetHolding({kGroupA, kGroupB})}, {"Notes", sheetHolding({kNotesGroup})},
                         {"Empty", sheetHolding({})}}));
  const std::string plain = package({{"Sheet1", sheetHolding({})}, {"Notes", sheetHolding({kNotesGroup})},
                                     {"Empty", sheetHolding({})}});
  const std::string workbookPath = dir.write("w.xlsx", plain);
  ToolRun run = runTool({"--copy", templatePath, workbookPath});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(worksheetNamespaceFault(workbookPath), "");
  EXPECT_EQ(listedGroups(workbookPath), listedGroups(templatePath));

  auto before = openWorkbook(state, dir.write("before.xlsx", plain), readOnlyOpen());
  auto after = openWorkbook(state, workbookPath, readOnlyOpen());
  ASSERT_TRUE(before && after);
  for (const std::string name : {"xl/worksheets/sheet2.xml", "xl/worksheets/sheet3.xml", "xl/workbook.xml"}) {
    SCOPED_TRACE(name);
    std::span<const unsigned char> old = before->parts.at(name).data, now = after->parts.at(name).data;
    EXPECT_TRUE(std::equal(old.begin(), old.end(), now.begin(), now.end()));
  }

  // A group held with another look keeps it, and the one it lacked follows it.
  const std::string heldGreen =
      producerGroup("line", {{"F1", "Sheet1!A1:E1"}, {"F2", "Sheet1!A2:E2"}}, "FF00FF00");
  const std::string greenPath = dir.write("green.xlsx", package({{"Sheet1", sheetHolding({heldGreen})}}));
  run = runTool({"--copy", templatePath, greenPath});
  EXPECT_EQ(run.out, "sheet Notes does not exist\n");
  const std::string bothPath = dir.write(
      "both.xlsx", package({{"Sheet1", sheetHolding({heldGreen})}, {"Notes", sheetHolding({})}, {"Empty", sheetHolding({})}}));
  run = runTool({"--copy", templatePath, bothPath});
  ASSERT_EQ(run.status, 0) << run.out;
  auto both = openWorkbook(state, bothPath, readOnlyOpen());
  ASSERT_TRUE(both);
  std::string sheet1;
  ASSERT_TRUE(extractZipEntry(both->parts.at("xl/worksheets/sheet1.xml"), sheet1));
  const auto green = sheet1.find("FF00FF00");
  const auto column = sheet1.find("type=\"column\"");
  ASSERT_NE(green, std::string::npos) << sheet1;
  ASSERT_NE(column, std::string::npos) << sheet1;
  EXPECT_LT(green, column);
  EXPECT_EQ(sheet1.find("<xm:sqref>F1</xm:sqref>"), sheet1.rfind("<xm:sqref>F1</xm:sqref>"))
      << "the held group was copied again";
}

// The root gets x14 as the add gives it, and the prefixes that the template marks ignorable
// and its groups use (xr2 of a group's uid); the group declares what it takes from outside.
// The number the copy returns is that of the groups added: a template group is added unless the
// worksheet held one that means the same before the copy, and groups of the same meaning in the
// template are each added.
TEST(CopyGroups, TheCountIsOfTheGroupsAdded) {
  struct Case {
    std::vector<std::string> templateGroups;
    std::vector<std::string> workbookGroups;
    std::size_t added;
  };
  const std::vector<Case> cases = {
      {{kGroupA, kGroupB, kNotesGroup}, {}, 3},
      {{kGroupA, kGroupB, kNotesGroup}, {kGroupB}, 2},
      {{kGroupA, kGroupA}, {}, 2},
      {{kGroupA, kGroupA}, {kGroupA}, 0},
      {{kGroupA}, {kGroupB, kNotesGroup}, 1},
  };
  TempDir dir;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const std::string templatePath = dir.write("template" + std::to_string(i) + ".xlsx",
                                               package({{"Sheet1", sheetHolding(cases[i].templateGroups)}}));
    const std::string workbookPath = dir.write("book" + std::to_string(i) + ".xlsx",
                                               package({{"Sheet1", sheetHolding(cases[i].workbookGroups)}}));
    xs::Run run;
    auto groups = readTemplateGroups(run, templatePath);
    ASSERT_TRUE(groups) << groups.error().text;
    auto workbook = openWorkbook(run, workbookPath);
    ASSERT_TRUE(workbook) << workbook.error().text;
    auto added = copyTemplateGroups(run, *workbook, *groups);
    ASSERT_TRUE(added) << added.error().text;
    EXPECT_EQ(*added, cases[i].added);
  }
}

TEST(CopyCommand, TheRootDeclaresWhatTheGroupsNeed) {
  xs::Run state;
  const std::string xr2 = "http://schemas.microsoft.com/office/spreadsheetml/2015/revision2";
  const std::string mc = "http://schemas.openxmlformats.org/markup-compatibility/2006";
  std::string templateSheet = sheetHolding({"<x14:sparklineGroup xr2:uid=\"{1}\"><x14:sparklines><x14:sparkline>"
                                            "<xm:f>Sheet1!A1:E1</xm:f><xm:sqref>F1</xm:sqref></x14:sparkline>"
                                            "</x14:sparklines></x14:sparklineGroup>"});
  const std::string rootEnd = "<worksheet ";
  templateSheet.insert(templateSheet.find(rootEnd) + rootEnd.size(),
                       "xmlns:xr2=\"" + xr2 + "\" xmlns:mc=\"" + mc + "\" mc:Ignorable=\"xr2\" ");
  TempDir dir;
  const std::string templatePath = dir.write("t.xlsx", package({{"Sheet1", templateSheet}}));
  const std::string workbookPath = dir.write("w.xlsx", package({{"Sheet1", sheetHolding({})}}));
  ToolRun run = runTool({"--copy", templatePath, workbookPath});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(worksheetNamespaceFault(workbookPath), "");
  auto result = openWorkbook(state, workbookPath, readOnlyOpen());
  ASSERT_TRUE(result);
  std::string sheet;
  ASSERT_TRUE(extractZipEntry(result->parts.at("xl/worksheets/sheet1.xml"), sheet));
  const std::string root = sheet.substr(0, sheet.find('>', sheet.find("<worksheet")) + 1);
  EXPECT_NE(root.find(" xmlns:x14=\"" + kCopyX14 + "\""), std::string::npos) << root;
  EXPECT_NE(root.find(" xmlns:xr2=\"" + xr2 + "\""), std::string::npos) << root;
  EXPECT_NE(root.find(" mc:Ignorable=\"x14 xr2\""), std::string::npos) << root;
  EXPECT_NE(sheet.find("<x14:sparklineGroup xr2:uid=\"{1}\" xmlns:x14=\"" + kCopyX14 + "\" xmlns:xr2=\"" + xr2 +
                       "\" xmlns:xm=\"" + kCopyXm + "\"><x14:sparklines>"),
            std::string::npos)
      << sheet;
}

// Once the groups are back, a second run finds nothing to do and leaves the file as it is:
// the same bytes, the same inode (no new file renamed over it), the same modification time.
TEST(CopyCommand, ASecondRunLeavesTheFileAlone) {
  TempDir dir;
  const std::string templatePath = dir.write("t.xlsx", package({{"Sheet1", sheetHolding({kGroupA, kGroupB})}}));
  const std::string workbookPath = dir.write("w.xlsx", package({{"Sheet1", sheetHolding({})}}));
  ASSERT_EQ(runTool({"--copy", templatePath, workbookPath}).status, 0);
  const std::string once = readFile(workbookPath);
  struct stat first {}, second {};
  ASSERT_EQ(::stat(workbookPath.c_str(), &first), 0);
  ToolRun run = runTool({"--copy", templatePath, workbookPath});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  ASSERT_EQ(::stat(workbookPath.c_str(), &second), 0);
  EXPECT_EQ(readFile(workbookPath), once);
  EXPECT_EQ(first.st_ino, second.st_ino);
  EXPECT_EQ(first.st_mtim.tv_sec, second.st_mtim.tv_sec);
  EXPECT_EQ(first.st_mtim.tv_nsec, second.st_mtim.tv_nsec);
}

// A template that can't be read fails with the line --list prints for it.
TEST(CopyCommand, TemplateFailuresAreThoseOfList) {
  TempDir dir;
  const std::string plain = package({{"Sheet1", sheetHolding({})}});
  const std::string workbookPath = dir.write("w.xlsx", plain);
  std::filesystem::create_directory(dir.path() / "folder.xlsx");
  const std::string data = XS_TEST_DATA;
  const std::vector<std::string> templates = {
      dir.path().string() + "/missing.xlsx",
      dir.write("notzip.xlsx", "not a workbook"),
      dir.write("book.ods", buildPackage({{.name = "mimetype", .data = "application/vnd.oasis.opendocument.spreadsheet"},
                                          {.name = "content.xml", .data = "<office:document-content/>"}})),
      (dir.path() / "folder.xlsx").string(),
      data + "/encrypted/agile-real-password.xlsx",
      dir.write("badxml.xlsx", package({{"Sheet1", worksheetXml("<sheetData>")}})),
  };
  for (const std::string& templatePath : templates) {
    SCOPED_TRACE(templatePath);
    ToolRun list = runTool({"--list", templatePath});
    ToolRun copy = runTool({"--copy", templatePath, workbookPath});
    EXPECT_EQ(list.status, 1);
    EXPECT_NE(list.out, "");
    EXPECT_EQ(copy.out, list.out);
    EXPECT_EQ(copy.status, 1);
    EXPECT_EQ(copy.err, "");
    EXPECT_EQ(readFile(workbookPath), plain);
  }
}

// Either file may be encrypted with the empty password; an encrypted workbook that gets groups
// is saved as a plain package, as the add saves it.
TEST(CopyCommand, EncryptedFiles) {
  const std::string data = XS_TEST_DATA;
  TempDir dir;
  const std::string encrypted = readFile(data + "/encrypted/agile-empty-password.xlsx");
  const std::string templatePath = dir.write(
      "t.xlsx", package({{"Sheet1", sheetHolding({producerGroup("column", {{"G1", "Sheet1!A1:F1"}})})}}));
  const std::string workbookPath = dir.write("w.xlsx", encrypted);
  ToolRun run = runTool({"--copy", templatePath, workbookPath});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(readFile(workbookPath).substr(0, 4), "PK\x03\x04");
  ToolRun list = runTool({"--list", workbookPath});
  EXPECT_EQ(list.out, "Sheet1\n  group 1: 1 sparkline (column)\n    G1 <- Sheet1!A1:F1\n");

  // The copy just saved is the template now, for the encrypted file it came from.
  const std::string againPath = dir.write("again.xlsx", encrypted);
  run = runTool({"--copy", workbookPath, againPath});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(runTool({"--list", againPath}).out, list.out);
  // An encrypted template gives its groups as a plain one does.
  const std::string encryptedTemplate = data + "/encrypted/sparklines-agile-empty-password.xlsx";
  const std::string looksPath =
      dir.write("looks.xlsx", package({{"Looks", sheetHolding({})}, {"Win loss", sheetHolding({})}}));
  run = runTool({"--copy", encryptedTemplate, looksPath});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(listedGroups(looksPath), listedGroups(encryptedTemplate));
  EXPECT_NE(listedGroups(looksPath).find("\"type\":\"stacked\""), std::string::npos);
  // With no group in an encrypted template, nothing is written.
  const std::string plainPath = dir.write("plain.xlsx", readFile(data + "/encrypted/plain.xlsx"));
  run = runTool({"--copy", data + "/encrypted/standard-empty-password.xlsx", plainPath});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(readFile(plainPath), readFile(data + "/encrypted/plain.xlsx"));
}

// The template is only read: opened for reading, nothing made beside it, and locked as
// --list locks: another reader's shared lock doesn't hold the copy up, a saving run's
// exclusive lock does (the copy is stopped here while it waits, and changes nothing).
TEST(CopyCommand, TheTemplateIsOnlyReadUnderASharedLock) {
  TempDir templateDir, workbookDir;
  const std::string templateBook = package({{"Sheet1", sheetHolding({kGroupA})}});
  const std::string templatePath = templateDir.write("t.xlsx", templateBook);
  const std::string plain = package({{"Sheet1", sheetHolding({})}});
  const std::string workbookPath = workbookDir.write("w.xlsx", plain);

  FileDescriptor holder(::open(templatePath.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);
  // The time limit only keeps a run that blocks from holding up the suite.
  ToolRun waiting = runProgram({"timeout", "1", XS_TOOL_PATH, "--copy", templatePath, workbookPath});
  EXPECT_EQ(waiting.status, 124) << "the copy did not wait for the saving run: " << waiting.out;
  EXPECT_EQ(readFile(workbookPath), plain);

  ASSERT_EQ(::flock(holder.get(), LOCK_SH), 0);
  ToolRun run;
  auto events = folderEventsDuring(templateDir.path(), [&] {
    run = runProgram({"timeout", "60", XS_TOOL_PATH, "--copy", templatePath, workbookPath});
  });
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(readFile(workbookPath), plain);
  EXPECT_EQ(readFile(templatePath), templateBook);
  ASSERT_EQ(events.size(), 1u) << "another name beside the template was touched";
  EXPECT_EQ(events["t.xlsx"] & ~std::uint32_t{IN_OPEN | IN_ACCESS | IN_CLOSE_NOWRITE}, 0u)
      << std::hex << events["t.xlsx"];
}

// Peak resident set of a run of the tool, in bytes, as /usr/bin/time reports it from wait4:
// the tool is forked from time, so none of this test's own memory counts.
std::uint64_t peakOfRun(const std::filesystem::path& reportDir, const std::vector<std::string>& arguments,
                        int& status) {
  const std::string report = (reportDir / "peak.txt").string();
  std::vector<std::string> argv = {"/usr/bin/time", "-f", "%M", "-o", report, XS_TOOL_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ToolRun run = runProgram(argv);
  status = run.status;
  return std::stoull(readFile(report)) * 1024;
}

// A workbook whose worksheet is far larger than the memory bound gets its groups back within
// the file's size plus 64 MiB: the sheet streams through a window and is spliced, never held.
TEST(CopyCommand, ALargeWorkbookWithinTheMemoryBound) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's shadow memory is no measure of the tool's";
#endif
  std::string rows = "<sheetData>";
  constexpr int kRows = 1'000'000;
  rows.reserve(std::size_t{kRows} * 150);
  for (int r = 1; r <= kRows; ++r) {
    const std::string n = std::to_string(r);
    rows += "<row r=\"" + n + "\">";
    for (char column : {'A', 'B', 'C', 'D'}) {
      rows += "<c r=\"" + std::string(1, column) + n + "\"><v>" + std::to_string(r % (977 + column)) + "</v></c>";
    }
    rows += "</row>";
  }
  rows += "</sheetData>";
  const std::string sheet = worksheetXml(rows);
  constexpr std::uint64_t kBound = std::uint64_t{64} << 20;
  ASSERT_GT(sheet.size(), 2 * kBound);
  TempDir dir;
  const std::string workbookPath = dir.write("w.xlsx", package({{"Sheet1", sheet}}));
  rows = {};
  const std::string templatePath = dir.write(
      "t.xlsx", package({{"Sheet1", sheetHolding({kGroupA, producerGroup("column", {{"C9", "Sheet1!A1:B1"}})})}}));
  const std::uint64_t fileSize = std::filesystem::file_size(workbookPath);

  int status = -1;
  TempDir reportDir;
  const std::uint64_t peak = peakOfRun(reportDir.path(), {"--copy", templatePath, workbookPath}, status);
  ASSERT_EQ(status, 0);
  EXPECT_LE(peak, fileSize + kBound) << "file " << fileSize << " bytes, sheet " << sheet.size();
  const std::string listing = runTool({"--list", workbookPath}).out;
  EXPECT_EQ(listing,
            "Sheet1\n  group 1: 2 sparklines (line)\n    F1 <- Sheet1!A1:E1\n    F2 <- Sheet1!A2:E2\n"
            "  group 2: 1 sparkline (column)\n    C9 <- Sheet1!A1:B1\n");
}

}  // namespace

}  // namespace xs
