#include "sparkline/list.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sparkline/sparkline_check.h"
#include "support/package_builder.h"
#include "support/temp_dir.h"
#include "workbook/open.h"

namespace xs {

namespace {

const std::string kListedSparklineUri = "{05C60535-1F16-4fd2-B633-F4F36F0B64E0}";
const std::string kListedX14Ns = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
const std::string kXmNs = "http://schemas.microsoft.com/office/excel/2006/main";

using Pairs = std::vector<std::pair<std::string, std::string>>;  // (target, range)

// A sparkline group as an application writes it; an empty type leaves the attribute out.
std::string group(const Pairs& sparklines, const std::string& type = "") {
  std::string xml = "<x14:sparklineGroup" + (type.empty() ? "" : " type=\"" + type + "\"") +
                    " displayEmptyCellsAs=\"gap\"><x14:colorSeries rgb=\"FF376092\"/>"
                    "<x14:sparklines>";
  for (const auto& [target, range] : sparklines) {
    xml += "<x14:sparkline>";
    if (!range.empty()) xml += "<xm:f>" + range + "</xm:f>";
    if (!target.empty()) xml += "<xm:sqref>" + target + "</xm:sqref>";
    xml += "</x14:sparkline>";
  }
  return xml + "</x14:sparklines></x14:sparklineGroup>";
}

// A worksheet whose extension list holds the groups (and an unrelated entry before them).
std::string sheetWithGroups(const std::vector<std::string>& groups) {
  std::string content;
  for (const auto& g : groups) content += g;
  return worksheetXml(
      "<sheetData/><extLst>"
      "<ext uri=\"{78C0D931-6437-407d-A8EE-F0AAD7539E65}\"><other/></ext>"
      "<ext uri=\"" + kListedSparklineUri + "\" xmlns:x14=\"" + kListedX14Ns + "\">"
      "<x14:sparklineGroups xmlns:xm=\"" + kXmNs + "\">" + content +
      "</x14:sparklineGroups></ext></extLst>");
}

// A package with one chart sheet added after the worksheets of minimalWorkbook: listed in
// the content types as a chart sheet when typed, else only by its folder.
std::string withChartSheet(const Pairs& worksheets, const std::string& chartName, bool typed) {
  auto entries = minimalWorkbook(worksheets);
  const std::string n = std::to_string(worksheets.size() + 1);
  const std::string part = "xl/chartsheets/sheet" + n + ".xml";
  for (auto& entry : entries) {
    auto insertBefore = [&](const std::string& end, const std::string& text) {
      entry.data.insert(entry.data.rfind(end), text);
    };
    if (entry.name == "[Content_Types].xml" && typed) {
      insertBefore("</Types>", "<Override PartName=\"/" + part +
                                   "\" ContentType=\"application/"
                                   "vnd.openxmlformats-officedocument.spreadsheetml.chartsheet+xml\"/>");
    } else if (entry.name == "xl/workbook.xml") {
      insertBefore("</sheets>", "<sheet name=\"" + chartName + "\" sheetId=\"" + n +
                                    "\" r:id=\"rId" + n + "\"/>");
    } else if (entry.name == "xl/_rels/workbook.xml.rels") {
      insertBefore("</Relationships>",
                   "<Relationship Id=\"rId" + n +
                       "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                       "relationships/chartsheet\" Target=\"chartsheets/sheet" + n + ".xml\"/>");
    }
  }
  entries.push_back({.name = part,
                     .data = "<chartsheet xmlns=\"http://schemas.openxmlformats.org/"
                             "spreadsheetml/2006/main\"><sheetViews/></chartsheet>"});
  return buildPackage(entries);
}

Result<std::string> listPackage(const std::string& package) {
  TempDir dir;
  auto workbook = openWorkbook(dir.write("book.xlsx", package));
  if (!workbook) return std::unexpected(workbook.error());
  return listWorkbook(*workbook);
}

TEST(SparklineCheck, TargetsMustBeExactlyOneCell) {
  const struct {
    std::string target;
    std::optional<std::string> problem;
  } cases[] = {
      {"H2", std::nullopt},
      {"XFD1048576", std::nullopt},
      {"h2", std::nullopt},
      {"", "target is empty"},
      {"H2:H3", "target is not one cell"},
      {"H2 H3", "target is not one cell"},
      {"$H$2", "target is not one cell"},
      {"H2x", "target is not one cell"},
      {"H0", "target is not one cell"},
      {"XFE1", "target is not one cell"},
      {"H1048577", "target is not one cell"},
      {"H", "target is not one cell"},
      {"2", "target is not one cell"},
      {"Sheet1!H2", "target is not one cell"},
      {" H2", "target begins or ends with a blank"},
      {"H2 ", "target begins or ends with a blank"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(targetProblem(c.target), c.problem);
  }
}

TEST(SparklineCheck, RangesMustBeOneRowOrColumnOfOneNamedSheet) {
  const struct {
    std::string range;
    std::optional<std::string> problem;
    std::string sheet;
  } cases[] = {
      {"sales!B2:G2", std::nullopt, "sales"},
      {"sales!$B$2:$G$2", std::nullopt, "sales"},
      {"sales!B2:B9", std::nullopt, "sales"},
      {"sales!B2", std::nullopt, "sales"},
      {"sales!A:A", std::nullopt, "sales"},
      {"sales!$3:$3", std::nullopt, "sales"},
      {"Q1_2024.v2!A1:E1", std::nullopt, "Q1_2024.v2"},
      {"Données!A1:E1", std::nullopt, "Données"},
      {"'My Sheet'!A1:E1", std::nullopt, "My Sheet"},
      {"'It''s'!A1:A3", std::nullopt, "It's"},
      {"'2024'!A1:E1", std::nullopt, "2024"},
      {"", "range is empty", ""},
      {" sales!B3:G3", "range begins or ends with a blank", ""},
      {"sales!B3:G3 ", "range begins or ends with a blank", ""},
      {"B2:G2", "range names no sheet", ""},
      {"!B2:G2", "range names no sheet", ""},
      {"''!B2:G2", "range names no sheet", ""},
      {"My Sheet!A1:E1", "the sheet name in the range needs single quotes", "My Sheet"},
      {"2024!A1:E1", "the sheet name in the range needs single quotes", "2024"},
      {"a-b!A1:E1", "the sheet name in the range needs single quotes", "a-b"},
      {"sales!B2G2", "range is not a cell reference", "sales"},
      {"sales!B2:", "range is not a cell reference", "sales"},
      {"sales!:G2", "range is not a cell reference", "sales"},
      {"sales!A", "range is not a cell reference", "sales"},
      {"sales!A:3", "range is not a cell reference", "sales"},
      {"sales!XFE1:XFE3", "range is not a cell reference", "sales"},
      {"sales!A0:A3", "range is not a cell reference", "sales"},
      {"sales!Totals", "range is not a cell reference", "sales"},
      {"sales!#REF!", "range refers to deleted cells", ""},
      {"#REF!", "range refers to deleted cells", ""},
      {"sales!B2!C2", "range is not a cell reference", "sales"},
      {"'sales!A1:E1", "range is not a cell reference", "sales!A1:E1"},
      {"'sales'A1:E1", "range is not a cell reference", "sales"},
      {"sales!B2:G3", "range is not one row or one column", "sales"},
      {"sales!A:B", "range is not one row or one column", "sales"},
      {"sales!1:2", "range is not one row or one column", "sales"},
      {"Jan:Mar!B2:G2", "range is not on one sheet", "Jan:Mar"},
      {"'Jan:Mar'!B2:G2", "range is not on one sheet", "Jan:Mar"},
      {"[1]sales!B2:G2", "range is in another workbook", "[1]sales"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    SourceCheck check = checkSourceRange(c.range);
    EXPECT_EQ(check.problem, c.problem);
    if (!c.problem) {
      EXPECT_EQ(check.sheet, c.sheet);
    }
  }
}

TEST(List, ListsSheetsGroupsAndMarks) {
  const struct {
    std::string what;
    std::string package;
    std::string listing;
  } cases[] = {
      {"sheets without groups, names that need quoting",
       buildPackage(minimalWorkbook({{"Sheet1", worksheetXml()},
                                     {"My Sheet", worksheetXml()},
                                     {"say \"hi\"", worksheetXml()}})),
       "Sheet1\n\"My Sheet\"\n\"say \\\"hi\\\"\"\n"},
      {"groups in order, with their types and counts",
       buildPackage(minimalWorkbook(
           {{"sales", sheetWithGroups({group({{"H2", "sales!B2:G2"}, {"H3", "sales!B3:G3"}}),
                                       group({{"I2", "'My Sheet'!A1:A9"}}, "column"),
                                       group({{"J2", "SALES!B2:G2"}}, "stacked")})},
            {"My Sheet", worksheetXml()}})),
       "sales\n"
       "  group 1: 2 sparklines (line)\n"
       "    H2 <- sales!B2:G2\n"
       "    H3 <- sales!B3:G3\n"
       "  group 2: 1 sparkline (column)\n"
       "    I2 <- \"'My Sheet'!A1:A9\"\n"
       "  group 3: 1 sparkline (stacked)\n"
       "    J2 <- SALES!B2:G2\n"
       "\"My Sheet\"\n"},
      {"what an application refuses or draws empty",
       buildPackage(minimalWorkbook({{"sales", sheetWithGroups({group({
                                                  {"H2x", "sales!B2:G2"},
                                                  {"H3", "salse!B3:G3"},
                                                  {"H4", "sales!B4G4"},
                                                  {"H5", "My Sheet!A1:E1"},
                                                  {"H6", ""},
                                                  {"", "sales!B7:G7"},
                                                  {"H8:H9", "sales!B8:G9"},
                                              })})}})),
       "sales\n"
       "  group 1: 7 sparklines (line)\n"
       "    H2x <- sales!B2:G2  # target is not one cell\n"
       "    H3 <- salse!B3:G3  # range names a sheet the workbook lacks\n"
       "    H4 <- sales!B4G4  # range is not a cell reference\n"
       "    H5 <- \"My Sheet!A1:E1\"  # the sheet name in the range needs single quotes\n"
       "    H6 <- \"\"  # range is empty\n"
       "    \"\" <- sales!B7:G7  # target is empty\n"
       "    H8:H9 <- sales!B8:G9  # target is not one cell; range is not one row or one column\n"},
      {"a range naming a chart sheet names an existing sheet",
       withChartSheet({{"data", sheetWithGroups({group({{"A9", "chart!A1:A3"}})})}}, "chart", true),
       "data\n"
       "  group 1: 1 sparkline (line)\n"
       "    A9 <- chart!A1:A3\n"
       "chart (chart sheet)\n"},
      {"a chart sheet known by its folder alone",
       withChartSheet({{"data", worksheetXml()}}, "Chart 1", false),
       "data\n\"Chart 1\" (chart sheet)\n"},
      {"an extension list without sparklines, and an empty one",
       buildPackage(minimalWorkbook(
           {{"a", worksheetXml("<sheetData/><extLst><ext uri=\"{x}\"><y/></ext></extLst>")},
            {"b", worksheetXml("<sheetData/><extLst/>")}})),
       "a\nb\n"},
      {"no sheets", buildPackage(minimalWorkbook({})), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto listing = listPackage(c.package);
    ASSERT_TRUE(listing) << listing.error().text;
    EXPECT_EQ(*listing, c.listing);
  }
}

TEST(List, FailsOnAWorksheetItCannotRead) {
  const struct {
    std::string what;
    std::string worksheet;
  } cases[] = {
      {"worksheet not well formed", worksheetXml("<sheetData>")},
      {"sparkline entry not well formed",
       worksheetXml("<sheetData/><extLst><ext uri=\"" + kListedSparklineUri +
                    "\"><x14:sparklineGroups></ext></extLst>")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto listing = listPackage(buildPackage(minimalWorkbook({{"Sheet1", c.worksheet}})));
    ASSERT_FALSE(listing);
    EXPECT_NE(listing.error().text, "");
    EXPECT_EQ(listing.error().text.find('\n'), std::string::npos);
  }
}

TEST(List, RealWorkbooks) {
  const std::string data = XS_TEST_DATA;
  const struct {
    std::string file;
    std::string listing;
  } cases[] = {
      {"corpus/SheetJS+test_files__BlankSheetTypes.xlsm",
       "Sheet1\nChart1 (chart sheet)\nMacro1 (macro sheet)\nDialog1 (dialog sheet)\n"},
      {"corpus/xlsxwriter-sparklines.xlsx",
       "Sheet1\n"
       "  group 1: 1 sparkline (line)\n"
       "    F3 <- Sheet1!A3:E3\n"
       "  group 2: 1 sparkline (column)\n"
       "    F2 <- Sheet1!A2:E2\n"
       "  group 3: 1 sparkline (line)\n"
       "    F1 <- Sheet1!A1:E1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto listing = listWorkbookFile(data + "/" + c.file);
    ASSERT_TRUE(listing) << listing.error().text;
    EXPECT_EQ(*listing, c.listing);
  }
}

TEST(List, AnEncryptedWorkbookListsAsItsPlainPackage) {
  const std::string dir = std::string(XS_TEST_DATA) + "/encrypted/";
  auto plain = listWorkbookFile(dir + "plain.xlsx");
  ASSERT_TRUE(plain) << plain.error().text;
  EXPECT_EQ(*plain, "Sheet1\n");
  for (const char* name : {"agile-empty-password.xlsx", "standard-empty-password.xlsx"}) {
    SCOPED_TRACE(name);
    auto listing = listWorkbookFile(dir + name);
    ASSERT_TRUE(listing) << listing.error().text;
    EXPECT_EQ(*listing, *plain);
  }
  // A password other than the empty one: the listing fails as opening does, on one line.
  auto locked = listWorkbookFile(dir + "agile-real-password.xlsx");
  ASSERT_FALSE(locked);
  EXPECT_NE(locked.error().text, "");
  EXPECT_EQ(locked.error().text.find('\n'), std::string::npos);
}

}  // namespace

}  // namespace xs
