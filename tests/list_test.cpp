/*
 * Tests the text listing of a workbook's sheets and sparkline groups, and the checks behind the
 * marks it puts on targets and ranges. Packages are put together from small XML pieces, written to
 * a temporary directory and opened from there, so the listing goes through the zip and XML
 * readers. Listings are compared as whole texts, so order, indentation and line ends count. Where
 * a case may list or fail, the failure becomes "failure: " plus its text, and one comparison
 * covers both. The later tests rename, damage or encrypt parts and compare the outcome with the
 * one expected of a sound or fully checked package.
 */
#include "sparkline/list.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sparkline/sparkline_check.h"
#include "support/bytes.h"
#include "support/deflate_samples.h"
#include "support/package_builder.h"
#include "support/temp_dir.h"
#include "workbook/find.h"
#include "workbook/open.h"
#include "zip/deflate_stream.h"

namespace xs {

namespace {

// The uri on the extension entry that holds the sparkline groups. sheetWithGroups puts an entry
// with a different uri before it, so a reader that takes the first entry finds no groups.
const std::string kListedSparklineUri = "{05C60535-1F16-4fd2-B633-F4F36F0B64E0}";
const std::string kListedX14Ns = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
const std::string kXmNs = "http://schemas.microsoft.com/office/excel/2006/main";

using Pairs = std::vector<std::pair<std::string, std::string>>;  // (target, range)

// A sparkline group as an application writes it; an empty type leaves the attribute out.
std::string group(const Pairs& sparklines, const std::string& type = "") {
  // A group without the type attribute is listed as "(line)", so the default is tested by most of
  // the packages below.
  std::string xml = "<x14:sparklineGroup" + (type.empty() ? "" : " type=\"" + type + "\"") +
                    " displayEmptyCellsAs=\"gap\"><x14:colorSeries rgb=\"FF376092\"/>"
                    "<x14:sparklines>";
  for (const auto& [target, range] : sparklines) {
    xml += "<x14:sparkline>";
    // An empty range or target leaves its whole element out instead of writing an empty one. The
    // listing then shows it as "" with the mark "range is empty" or "target is empty".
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
  // The x14 prefix is declared on the ext element and xm on the sparklineGroups element, so the
  // groups' XML can use both prefixes without declaring them. The empty sheetData element matters
  // too: other tests find it by its exact text and put rows in its place.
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
  // The new sheet takes the number after the last worksheet: with one worksheet n is 2, which
  // gives sheet2.xml, sheetId 2 and rId2. The same number has to be used in the sheet list and the
  // relationships, or the sheet's r:id leads to no part.
  const std::string n = std::to_string(worksheets.size() + 1);
  const std::string part = "xl/chartsheets/sheet" + n + ".xml";
  for (auto& entry : entries) {
    // Searches from the end, so the text goes in just before the closing tag. If the tag isn't
    // there, rfind gives npos and insert throws std::out_of_range, so no package is built without
    // the entry.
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
      // The target is relative to the folder of workbook.xml, so it leaves out the xl/ that the
      // part's own name has.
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

// Takes a package from bytes to listing by way of a file, since openWorkbook reads from a path. A
// failure to open and a failure to list come back the same way, so a caller can't tell which step
// failed except by the text.
Result<std::string> listPackage(const std::string& package) {
  xs::Run run;
  TempDir dir;
  auto workbook = openWorkbook(run, dir.write("book.xlsx", package));
  if (!workbook) return std::unexpected(workbook.error());
  return listWorkbook(run, *workbook);
}

// A target gets at most one problem. XFD1048576 is the last cell of a sheet, so XFE1 and H1048577
// are each one step outside. The advice to drop the $ is given just where doing so leaves one
// cell: $K3 becomes K3, but $XFE$1, $H and $$H2 are plainly not one cell.
TEST(SparklineCheck, TargetsMustBeExactlyOneCell) {
  const struct {
    std::string target;
    std::optional<std::string> code;
    std::string text;
  } cases[] = {
      {"H2", std::nullopt, ""},
      {"XFD1048576", std::nullopt, ""},
      {"h2", std::nullopt, ""},
      {"", "target_empty", "target is empty"},
      {"H2:H3", "target_not_one_cell", "target is not one cell"},
      {"H2 H3", "target_not_one_cell", "target is not one cell"},
      {"$H$2", "target_has_dollar_signs", "target is not one cell (write it without $: H2)"},
      {"$K3", "target_has_dollar_signs", "target is not one cell (write it without $: K3)"},
      {"k$3", "target_has_dollar_signs", "target is not one cell (write it without $: k3)"},
      {"$H$2:$H$3", "target_not_one_cell", "target is not one cell"},
      {"$$H2", "target_not_one_cell", "target is not one cell"},
      {"$H", "target_not_one_cell", "target is not one cell"},
      {"$XFE$1", "target_not_one_cell", "target is not one cell"},
      {"H2x", "target_not_one_cell", "target is not one cell"},
      {"H0", "target_not_one_cell", "target is not one cell"},
      {"XFE1", "target_not_one_cell", "target is not one cell"},
      {"H1048577", "target_not_one_cell", "target is not one cell"},
      {"H", "target_not_one_cell", "target is not one cell"},
      {"2", "target_not_one_cell", "target is not one cell"},
      {"Sheet1!H2", "target_not_one_cell", "target is not one cell"},
      {" H2", "target_outer_blank", "target begins or ends with a blank"},
      {"H2 ", "target_outer_blank", "target begins or ends with a blank"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto problem = targetProblem(c.target);
    // Has to stop the test on a mismatch: the code below reads *c.code, which holds nothing for a
    // sound target.
    ASSERT_EQ(problem.has_value(), c.code.has_value());
    if (problem) {
      EXPECT_EQ(problemCodeName(problem->code), *c.code);
      EXPECT_EQ(problem->text, c.text);
    }
  }
}

// Unlike a target, a range can have two problems, and then the one about = comes first. The text
// after = is checked as a range of its own. If it is sound, the problem's text offers it as the
// correction; if not, the offer is dropped and the second problem follows, as with =sales!B2:G3.
TEST(SparklineCheck, RangesMustBeOneRowOrColumnOfOneNamedSheet) {
  using Problems = std::vector<std::pair<std::string, std::string>>;  // (code, text)
  // Quotes don't hide what a name means: 'Jan:Mar' is still a span of sheets, and '' inside quotes
  // reads as one quote, so 'It''s' is the sheet It's. In "= sales!B2:G2" the blank after = counts
  // as part of the sheet name, which is why the problem is about missing quotes and not about an
  // outer blank.
  const struct {
    std::string range;
    Problems problems;
    // A leading = alone doesn't lose the sheet: "=sales!B2:G2" still gives sales. That lets the
    // listing also mark such a range when the workbook lacks the sheet.
    std::optional<std::string> sheet;  // known when the form is sound
  } cases[] = {
      {"sales!B2:G2", {}, "sales"},
      {"sales!$B$2:$G$2", {}, "sales"},
      {"sales!B2:B9", {}, "sales"},
      {"sales!B2", {}, "sales"},
      {"sales!A:A", {}, "sales"},
      {"sales!$3:$3", {}, "sales"},
      {"Q1_2024.v2!A1:E1", {}, "Q1_2024.v2"},
      {"Données!A1:E1", {}, "Données"},
      {"'My Sheet'!A1:E1", {}, "My Sheet"},
      {"'It''s'!A1:A3", {}, "It's"},
      {"'2024'!A1:E1", {}, "2024"},
      {"", {{"range_empty", "range is empty"}}, std::nullopt},
      {" sales!B3:G3", {{"range_outer_blank", "range begins or ends with a blank"}}, std::nullopt},
      {"sales!B3:G3 ", {{"range_outer_blank", "range begins or ends with a blank"}}, std::nullopt},
      {"B2:G2", {{"range_no_sheet", "range names no sheet"}}, std::nullopt},
      {"!B2:G2", {{"range_no_sheet", "range names no sheet"}}, std::nullopt},
      {"''!B2:G2", {{"range_no_sheet", "range names no sheet"}}, std::nullopt},
      {"My Sheet!A1:E1", {{"sheet_name_needs_quotes", "the sheet name in the range needs single quotes"}}, std::nullopt},
      {"2024!A1:E1", {{"sheet_name_needs_quotes", "the sheet name in the range needs single quotes"}}, std::nullopt},
      {"a-b!A1:E1", {{"sheet_name_needs_quotes", "the sheet name in the range needs single quotes"}}, std::nullopt},
      {"sales!B2G2", {{"range_not_a_reference", "range is not a cell reference"}}, std::nullopt},
      {"sales!B2:", {{"range_not_a_reference", "range is not a cell reference"}}, std::nullopt},
      {"sales!:G2", {{"range_not_a_reference", "range is not a cell reference"}}, std::nullopt},
      {"sales!A", {{"range_not_a_reference", "range is not a cell reference"}}, std::nullopt},
      {"sales!A:3", {{"range_not_a_reference", "range is not a cell reference"}}, std::nullopt},
      {"sales!XFE1:XFE3", {{"range_not_a_reference", "range is not a cell reference"}}, std::nullopt},
      {"sales!A0:A3", {{"range_not_a_reference", "range is not a cell reference"}}, std::nullopt},
      {"sales!Totals", {{"range_not_a_reference", "range is not a cell reference"}}, std::nullopt},
      {"sales!#REF!", {{"range_deleted_cells", "range refers to deleted cells"}}, std::nullopt},
      {"#REF!", {{"range_deleted_cells", "range refers to deleted cells"}}, std::nullopt},
      {"sales!B2!C2", {{"range_not_a_reference", "range is not a cell reference"}}, std::nullopt},
      {"'sales!A1:E1", {{"range_not_a_reference", "range is not a cell reference"}}, std::nullopt},
      {"'sales'A1:E1", {{"range_not_a_reference", "range is not a cell reference"}}, std::nullopt},
      {"sales!B2:G3", {{"range_not_one_row_or_column", "range is not one row or one column"}}, std::nullopt},
      {"sales!A:B", {{"range_not_one_row_or_column", "range is not one row or one column"}}, std::nullopt},
      {"sales!1:2", {{"range_not_one_row_or_column", "range is not one row or one column"}}, std::nullopt},
      {"Jan:Mar!B2:G2", {{"range_not_on_one_sheet", "range is not on one sheet"}}, std::nullopt},
      {"'Jan:Mar'!B2:G2", {{"range_not_on_one_sheet", "range is not on one sheet"}}, std::nullopt},
      {"[1]sales!B2:G2", {{"range_in_another_workbook", "range is in another workbook"}}, std::nullopt},
      {"=sales!B2:G2",
       {{"range_begins_with_equals", "range begins with = (write it without =: sales!B2:G2)"}},
       "sales"},
      {"='My Sheet'!A1:E1",
       {{"range_begins_with_equals",
         "range begins with = (write it without =: \"'My Sheet'!A1:E1\")"}},
       "My Sheet"},
      {"=My Sheet!A1:E1",
       {{"range_begins_with_equals", "range begins with ="},
        {"sheet_name_needs_quotes", "the sheet name in the range needs single quotes"}},
       std::nullopt},
      {"=sales!B2:G3",
       {{"range_begins_with_equals", "range begins with ="},
        {"range_not_one_row_or_column", "range is not one row or one column"}},
       std::nullopt},
      {"=",
       {{"range_begins_with_equals", "range begins with ="},
        {"range_not_a_reference", "range is not a cell reference"}},
       std::nullopt},
      {"= sales!B2:G2",
       {{"range_begins_with_equals", "range begins with ="},
        {"sheet_name_needs_quotes", "the sheet name in the range needs single quotes"}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    SourceCheck check = checkSourceRange(c.range);
    Problems problems;
    for (const Problem& p : check.problems) {
      problems.emplace_back(std::string(problemCodeName(p.code)), p.text);
    }
    // Compares the lists as wholes, so a problem too many, one missing or two in the other order
    // fails the case.
    EXPECT_EQ(problems, c.problems);
    EXPECT_EQ(check.sheet, c.sheet);
  }
}

// Every code is a snake_case identifier, and no two problems share a code or a text.
// What a target or a range refers to, $, quotes and letter case set aside; a text that is no
// reference to one sheet reads as none, to be compared as text.
TEST(SparklineCheck, ReferencesReadForWhatTheyReferTo) {
  // Two spellings of one cell must give equal keys, so that targets can be compared by key.
  EXPECT_EQ(cellKey("K3"), cellKey("$k$3"));
  EXPECT_NE(cellKey("K3"), cellKey("K4"));
  for (const char* notOneCell : {"", "K", "3", "K3:K4", "K0", "XFE1", " K3"}) {
    EXPECT_EQ(cellKey(notOneCell), std::nullopt) << notOneCell;
  }
  // Joins sheet and area into one string so the table can hold one value per case; "(text)" stands
  // for a range that has no parts.
  auto key = [](std::string_view range) {
    auto parts = referenceParts(range);
    return parts ? parts->sheet + "|" + parts->area : "(text)";
  };
  // The area is written as column,row numbers counted from 1, with 0 for the row of a whole
  // column: A3:E3 is 1,3:5,3 and B:B is 2,0:2,0. Column letters lose their case in this, but the
  // sheet name keeps its own. "=Data!A1:E1" has no parts here, although checkSourceRange does name
  // a sheet for a range of that form.
  struct Case {
    std::string_view range;
    std::string key;
  } cases[] = {
      {"Data!A3:E3", "Data|1,3:5,3"},
      {"'Data'!$A$3:$E$3", "Data|1,3:5,3"},
      {"data!a3:e3", "data|1,3:5,3"},  // the sheet's letter case is the lookup's concern
      {"'Bob''s'!B:B", "Bob's|2,0:2,0"},
      {"'My Sheet'!A1", "My Sheet|1,1"},
      {"My Sheet!A1", "(text)"},
      {"=Data!A1:E1", "(text)"},
      {"Data!A1:E1x", "(text)"},
      {"Data!#REF!", "(text)"},
      {"[1]Data!A1", "(text)"},
      {"A:B!A1", "(text)"},
      {"A1:E1", "(text)"},
      {"", "(text)"},
  };
  for (const Case& c : cases) EXPECT_EQ(key(c.range), c.key) << c.range;
}

TEST(SparklineCheck, ProblemCodesAreDistinctIdentifiers) {
  std::set<std::string> names;
  std::set<std::string> texts;
  // Holds one text that triggers each code. problems[0] is enough because the problem meant comes
  // first: "=" also has a second one, for the missing reference. The missing sheet has to be made
  // directly, as it depends on the workbook and not on the range's form.
  const std::vector<Problem> problems = {
      *targetProblem(""), *targetProblem(" H2"), *targetProblem("$H$2"), *targetProblem("H2:H3"),
      checkSourceRange("").problems[0], checkSourceRange(" a!A1").problems[0],
      checkSourceRange("=").problems[0], checkSourceRange("#REF!").problems[0],
      checkSourceRange("A1").problems[0], checkSourceRange("a b!A1").problems[0],
      checkSourceRange("[1]a!A1").problems[0], checkSourceRange("a:b!A1").problems[0],
      checkSourceRange("a!A").problems[0], checkSourceRange("a!A1:B2").problems[0],
      missingSheetProblem(),
  };
  for (const Problem& problem : problems) {
    std::string name(problemCodeName(problem.code));
    SCOPED_TRACE(name);
    // insert reports false in second when the value is already in the set, so a repeated name or
    // text fails here.
    EXPECT_TRUE(names.insert(name).second);
    EXPECT_TRUE(texts.insert(problem.text).second);
    ASSERT_FALSE(name.empty());
    EXPECT_TRUE(name.front() >= 'a' && name.front() <= 'z');
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string::npos);
  }
  // Counts on kRangeSheetMissing being the last code and on the codes running from 0 without gaps.
  // A code added before it fails this line until the list above triggers it; one added after it
  // would go unnoticed, so this line must then name the new last code.
  EXPECT_EQ(names.size(), static_cast<std::size_t>(ProblemCode::kRangeSheetMissing) + 1);
}

TEST(List, ListsSheetsGroupsAndMarks) {
  // A name or range with a blank or a quote is shown in double quotes, and marks follow two blanks
  // and a #, joined by "; ". SALES!B2:G2 gets no mark because sheet names match in any letter
  // case. A range whose form is broken, such as sales!B4G4, isn't looked up at all, while
  // =salse!B2:G2 has a readable sheet and gets both marks. A workbook without sheets gives an
  // empty text, without a newline.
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
      {"what the file format does not allow",
       buildPackage(minimalWorkbook({{"sales", sheetWithGroups({group({
                                                  {"H2x", "sales!B2:G2"},
                                                  {"H3", "salse!B3:G3"},
                                                  {"H4", "sales!B4G4"},
                                                  {"H5", "My Sheet!A1:E1"},
                                                  {"H6", ""},
                                                  {"", "sales!B7:G7"},
                                                  {"H8:H9", "sales!B8:G9"},
                                                  {"$K$3", "=sales!B2:G2"},
                                                  {"K4", "=salse!B2:G2"},
                                              })})}})),
       "sales\n"
       "  group 1: 9 sparklines (line)\n"
       "    H2x <- sales!B2:G2  # target is not one cell\n"
       "    H3 <- salse!B3:G3  # range names a sheet the workbook lacks\n"
       "    H4 <- sales!B4G4  # range is not a cell reference\n"
       "    H5 <- \"My Sheet!A1:E1\"  # the sheet name in the range needs single quotes\n"
       "    H6 <- \"\"  # range is empty\n"
       "    \"\" <- sales!B7:G7  # target is empty\n"
       "    H8:H9 <- sales!B8:G9  # target is not one cell; range is not one row or one column\n"
       "    $K$3 <- =sales!B2:G2  # target is not one cell (write it without $: K3); "
       "range begins with = (write it without =: sales!B2:G2)\n"
       "    K4 <- =salse!B2:G2  # range begins with = (write it without =: salse!B2:G2); "
       "range names a sheet the workbook lacks\n"},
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

// The listing and the worksheet lookup decide a sheet's kind by one rule: the part's content
// type, else its folder, with part names in any letter case.
TEST(List, TheListingAndTheLookupAgreeOnASheetsKind) {
  // The qualifier is needed in a test body: testing::Test has a member function named Run, which
  // would hide the type.
  xs::Run run;
  const std::string typePrefix = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
  const std::string chartsheetXml =
      "<chartsheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<sheetViews/></chartsheet>";
  // A content type wins over the folder: a worksheet type makes a worksheet even in
  // xl/chartsheets. Without one the folder decides, compared in any letter case but as a whole
  // name, so dialogsheetsX is not the dialog sheets' folder.
  const struct {
    std::string label, part, contentType, xml, listed;  // contentType empty: no Override
  } cases[] = {
      {"a chart sheet in a folder in upper case", "xl/ChartSheets/sheet2.xml",
       "chartsheet+xml", chartsheetXml, "Odd (chart sheet)\n"},
      {"a chart sheet known by its folder in upper case alone", "xl/CHARTSHEETS/sheet2.xml", "",
       chartsheetXml, "Odd (chart sheet)\n"},
      {"a worksheet in the chart sheets' folder", "xl/chartsheets/sheet2.xml", "worksheet+xml",
       worksheetXml(), "Odd\n"},
      {"a macro sheet at an unusual path", "xl/odd/sheet2.xml", "macrosheet+xml",
       worksheetXml(), "Odd (macro sheet)\n"},
      {"a part whose name is only like a dialog sheets' folder", "xl/dialogsheetsX/sheet2.xml",
       "", worksheetXml(), "Odd\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto entries = minimalWorkbook({{"Data", worksheetXml()}, {"Odd", c.xml}});
    // Moves the second sheet to the case's path in three places that have to agree: the entry's
    // name, the relationship's target and the content type. The relationship's own type is left as
    // it was, so it can't be what tells the kinds apart.
    for (auto& entry : entries) {
      auto replace = [&entry](const std::string& from, const std::string& to) {
        auto at = entry.data.find(from);
        // Inside a lambda this returns from the lambda alone: a text that isn't found is reported
        // and nothing is replaced, but the case still runs on.
        ASSERT_NE(at, std::string::npos) << entry.name;
        entry.data.replace(at, from.size(), to);
      };
      if (entry.name == "xl/worksheets/sheet2.xml") entry.name = c.part;
      if (entry.name == "xl/_rels/workbook.xml.rels") {
        // Drops the leading "xl/", as the target is relative to that folder: xl/odd/sheet2.xml
        // becomes odd/sheet2.xml.
        replace("worksheets/sheet2.xml", c.part.substr(3));
      } else if (entry.name == "[Content_Types].xml") {
        const std::string override = "<Override PartName=\"/xl/worksheets/sheet2.xml\" "
                                     "ContentType=\"" + typePrefix + "worksheet+xml\"/>";
        // An empty content type removes the Override altogether, which leaves the folder as the
        // one sign of the sheet's kind.
        replace(override, c.contentType.empty()
                              ? ""
                              : "<Override PartName=\"/" + c.part + "\" ContentType=\"" +
                                    typePrefix + c.contentType + "\"/>");
      }
    }
    TempDir dir;
    const std::string path = dir.write("book.xlsx", buildPackage(entries));
    auto listing = listWorkbookFile(run, path);
    ASSERT_TRUE(listing) << listing.error().text;
    EXPECT_EQ(*listing, "Data\n" + c.listed);

    // Opens the same file again for the lookup, so that the listing and findWorksheet each decide
    // the kind for themselves.
    auto workbook = openWorkbook(run, path, lookingUp("Odd"));
    ASSERT_TRUE(workbook) << workbook.error().text;
    auto sheet = findWorksheet(run, *workbook, "Odd");
    // A line without a kind in parentheses means a worksheet, the one kind the lookup may return;
    // for the others it has to fail and name the sheet.
    if (c.listed == "Odd\n") {
      EXPECT_TRUE(sheet) << sheet.error().text;
    } else {
      ASSERT_FALSE(sheet);
      EXPECT_EQ(sheet.error().text, "sheet Odd is not a worksheet");
    }
  }
}

// A worksheet is read for the listing as the add run reads it, streamed past rows, comments
// and blanks of any length: what it holds besides the extension list changes nothing, a bad
// cell reference fails no listing, another encoding lists alike, and a fault anywhere fails
// with the parser's text.
TEST(List, ListsAWorksheetWhateverItsRowsHold) {
  std::string rows = "<sheetData>";
  for (int r = 1; r <= 20000; ++r) {
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"B" + std::to_string(r) + "\"><v>1</v></c></row>\n";
  }
  // A0 is no cell, as rows count from 1. The listing must pass over it, since it needs nothing
  // from the rows.
  rows += "<row r=\"20001\"><c r=\"A0\"/></row></sheetData>";
  const std::string comment = "<!--" + std::string(std::size_t{1} << 20, 'c') + "-->";
  const std::string groups = sheetWithGroups({group({{"H2", "S!B2:G2"}})});
  const std::string listed = "S\n  group 1: 1 sparkline (line)\n    H2 <- S!B2:G2\n";
  auto withRows = [&](const std::string& before) {
    std::string sheet = groups;
    sheet.replace(sheet.find("<sheetData/>"), 12, before + rows + comment + std::string(300000, ' '));
    return sheet;
  };
  // The UTF-16 case changes the XML declaration as well as the bytes, so that the two agree on the
  // encoding. The fault after the rows turns the last closing tag into </sheetDat>; rfind gives a
  // position that fits because withRows returns the same text on each call.
  const struct {
    std::string what, worksheet, listing;
  } cases[] = {
      {"rows, a bad reference, a long comment and blanks", withRows(""), listed},
      {"the same in UTF-16",
       utf16LittleEndian(withRows("").replace(0, std::string_view("<?xml version=\"1.0\" encoding=\"UTF-8\"").size(),
                                  "<?xml version=\"1.0\" encoding=\"UTF-16\"")),
       listed},
      {"a fault after the rows", withRows("").replace(withRows("").rfind("</sheetData>"), 12, "</sheetDat>"),
       "failure: XML syntax error on line 20002: mismatched tag"},
      {"a fault at the start", withRows("<x></y>"), "failure: XML syntax error on line 2: mismatched tag"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto listing = listPackage(buildPackage(minimalWorkbook({{"S", c.worksheet}})));
    EXPECT_EQ(listing ? *listing : "failure: " + listing.error().text, c.listing);
  }
}

// The listing leaves the check of the largest sheet's entry to its read of that sheet: what
// it reports, data failures and their order included, is what it reports with every entry
// checked at open.
TEST(List, FailsAsThoughEveryEntryWasCheckedAtOpen) {
  xs::Run run;
  std::string rows = "<sheetData>";
  // The many rows make this sheet's part the largest in the package, which is what gets its check
  // left to the listing.
  for (int r = 1; r <= 5000; ++r) rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A1\"/></row>";
  rows += "</sheetData>";
  // The position comes from a sheet without groups but is used on one with them. That works
  // because sheetData stands before the extension list, so it has the same offset in both.
  const std::string large = sheetWithGroups({group({{"H2", "Big!B2:G2"}})}).replace(
      sheetWithGroups({}).find("<sheetData/>"), 12, rows);
  enum class Damage { kNone, kChecksum, kTruncated, kDeclaredLarger };
  // Changes an entry so that its data no longer fits what the package declares about it. Each
  // damage leads to a failure with a text of its own: a wrong checksum, Deflate data that ends
  // early, or a size one byte too large.
  auto damage = [](PackageEntry& e, Damage d) {
    if (d == Damage::kChecksum) {
      e.crcOverride = crc32Update(0, e.data) ^ 1;
    } else if (d == Damage::kTruncated) {
      // Compresses the part here and keeps nine tenths of the result. The entry is marked as
      // stored so that the builder writes these bytes as they are, while the method is overridden
      // to 8, Deflate. The checksum and size must be taken from the full text, so both are set
      // before e.data is replaced.
      const std::string compressed = deflated(e.data);
      e.crcOverride = crc32Update(0, e.data);
      e.declaredSizeOverride = e.data.size();
      e.data = compressed.substr(0, compressed.size() * 9 / 10);
      e.stored = true;
      e.methodOverride = 8;
    } else if (d == Damage::kDeclaredLarger) {
      e.declaredSizeOverride = e.data.size() + 1;
    }
  };
  const struct {
    std::string what;
    std::string small;      // the first sheet's part
    bool largeIsChart;      // the largest part is a chart sheet's, which the listing never reads
    bool dropContentTypes;  // the package has no content types
    bool damageStyles;      // an entry after the sheets has bad data too
  } shapes[] = {
      {"sound", worksheetXml(), false, false, false},
      {"a malformed sheet before the largest", worksheetXml("<sheetData>"), false, false, false},
      {"groups with problems in the sheet before the largest",
       sheetWithGroups({group({{"H2", "Nowhere!B2:G2"}, {"H3", "=x"}})}), false, false, false},
      {"the largest a chart sheet's part", worksheetXml("<a></b>"), true, false, false},
      {"no content types", worksheetXml(), false, true, false},
      {"another entry damaged after the sheets", worksheetXml(), false, false, true},
  };
  TempDir dir;
  for (const auto& shape : shapes) {
    for (Damage d : {Damage::kNone, Damage::kChecksum, Damage::kTruncated, Damage::kDeclaredLarger}) {
      SCOPED_TRACE(shape.what + ", damage " + std::to_string(static_cast<int>(d)));
      auto entries = minimalWorkbook({{"Small", shape.small}, {"Big", large}});
      // Moves the large part to the chart sheets' folder. The 10 is the length of "worksheets", so
      // "/sheet2.xml" stays in the target. An Override for the old part name no longer applies to
      // the moved part, and its folder decides the kind.
      if (shape.largeIsChart) {
        for (auto& e : entries) {
          if (e.name == "xl/worksheets/sheet2.xml") e.name = "xl/chartsheets/sheet2.xml";
          if (e.name == "xl/_rels/workbook.xml.rels") {
            e.data.replace(e.data.find("worksheets/sheet2.xml"), 10, "chartsheets");
          }
        }
      }
      std::erase_if(entries, [&](const PackageEntry& e) {
        return shape.dropContentTypes && e.name == "[Content_Types].xml";
      });
      if (shape.damageStyles) {
        // Data that ends short: a failure of its own text.
        const std::string styles = worksheetXml();
        entries.push_back({.name = "xl/styles.xml", .data = deflated(styles).substr(0, 20), .stored = true,
                           .crcOverride = crc32Update(0, styles), .declaredSizeOverride = styles.size(),
                           .methodOverride = 8});
      }
      // Matches the large part under either folder, so it has to run after the renaming but works
      // the same for both.
      for (auto& e : entries) {
        if (e.name.ends_with("sheet2.xml")) damage(e, d);
      }
      const std::string path = dir.write("book.xlsx", buildPackage(entries));
      std::string expected;
      {
        // Gives the outcome to compare with: every entry is checked at open, before a sheet is
        // read. The inner scope closes this workbook before the same file is opened again.
        auto workbook = openWorkbook(run, path, readOnlyOpen());
        // Both branches of the conditional need one type, hence the failure is wrapped in a Result
        // before it is chosen.
        auto listing = workbook ? listWorkbook(run, *workbook) : Result<std::string>(std::unexpected(workbook.error()));
        expected = listing ? *listing : "failure: " + listing.error().text;
      }
      // Asked just for packages with sound data, because damaged data may already fail the open.
      // The shapes with malformed XML are included and must still open: a sheet's XML is not
      // parsed until the listing reads it.
      if (d == Damage::kNone && !shape.damageStyles) {
        // The largest sheet's entry is the one left to the listing.
        auto deferring = openWorkbookToList(run, path);
        ASSERT_TRUE(deferring) << deferring.error().text;
        // The chart sheet's part is left unchecked at open as well, although the listing doesn't
        // read chart sheets. Its damage must still be reported, which the comparison with expected
        // makes sure of.
        EXPECT_EQ(run.deferredPart(), shape.largeIsChart ? "xl/chartsheets/sheet2.xml" : "xl/worksheets/sheet2.xml");
      }
      auto listing = listWorkbookFile(run, path);
      EXPECT_EQ(listing ? *listing : "failure: " + listing.error().text, expected);
      if (d == Damage::kChecksum) {
        // Open would have found it first, whatever else there is to find.
        EXPECT_EQ(expected, "failure: zip: checksum error");
      } else if (shape.damageStyles) {
        // The large sheet's entry comes before the styles in the package, so its failure is the
        // one reported when both are damaged. With the sheet sound, the failure is that of the
        // shortened styles data.
        EXPECT_EQ(expected, d == Damage::kNone ? "failure: zip: corrupt deflate data" : "failure: zip: "
                            + std::string(d == Damage::kTruncated ? "corrupt deflate data" : "not a valid zip file"));
      }
    }
  }
}

TEST(List, FailsOnAWorksheetItCannotRead) {
  // The first worksheet is broken in its rows, the second inside the sparkline entry, where ext
  // closes while sparklineGroups is still open. Both must fail the listing as a whole instead of
  // giving a listing without the groups.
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
    // The wording is left open here; what counts is that there is a text and that it fits on one
    // line.
    EXPECT_NE(listing.error().text, "");
    EXPECT_EQ(listing.error().text.find('\n'), std::string::npos);
  }
}

TEST(List, RealWorkbooks) {
  xs::Run run;
  const std::string data = XS_TEST_DATA;
  // The groups are expected in the order the file holds them, F3 before F1, and not sorted by
  // cell. The first workbook has one sheet of each of the four kinds.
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
    auto listing = listWorkbookFile(run, data + "/" + c.file);
    ASSERT_TRUE(listing) << listing.error().text;
    EXPECT_EQ(*listing, c.listing);
  }
}

TEST(List, AnEncryptedWorkbookListsAsItsPlainPackage) {
  xs::Run run;
  const std::string dir = std::string(XS_TEST_DATA) + "/encrypted/";
  auto plain = listWorkbookFile(run, dir + "plain.xlsx");
  ASSERT_TRUE(plain) << plain.error().text;
  // Pins the plain listing to a fixed text first, so that the comparisons below can't pass on two
  // listings that are wrong in the same way.
  EXPECT_EQ(*plain, "Sheet1\n");
  // The two files use different encryption schemes, and both open with the empty password, so the
  // caller passes none.
  for (const char* name : {"agile-empty-password.xlsx", "standard-empty-password.xlsx"}) {
    SCOPED_TRACE(name);
    auto listing = listWorkbookFile(run, dir + name);
    ASSERT_TRUE(listing) << listing.error().text;
    EXPECT_EQ(*listing, *plain);
  }
  // A password other than the empty one: the listing fails as opening does, on one line.
  auto locked = listWorkbookFile(run, dir + "agile-real-password.xlsx");
  ASSERT_FALSE(locked);
  EXPECT_NE(locked.error().text, "");
  EXPECT_EQ(locked.error().text.find('\n'), std::string::npos);
}

}  // namespace

}  // namespace xs
