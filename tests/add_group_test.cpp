/*
 * Adds a sparkline group to worksheets of packages built in memory, then compares the extension
 * list and root attributes with text written out by hand. A test first calls the fixture's open(),
 * which writes the package to a temporary folder and keeps the loaded workbook; addSparklineGroup
 * then changes that workbook, and sheet() fetches the part to compare. The checks read the
 * workbook in memory, not a saved file. One test covers the failures, which must leave the loaded
 * sheets as they were.
 */
#include "sparkline/add_group.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/package_builder.h"
#include "support/xml_print.h"
#include "support/temp_dir.h"
#include "workbook/find.h"
#include "workbook/open.h"
#include "support/group_look.h"

namespace xs {

namespace {

const std::string kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string kX14Ns = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
const std::string kMcNs = "http://schemas.openxmlformats.org/markup-compatibility/2006";

// The sparkline entry for F1 <- Sheet1!A1:E1 alone, written out by hand.
const std::string kGroupF1 =
    kGroupLook +
    R"(<x14:sparklines><x14:sparkline><xm:f>Sheet1!A1:E1</xm:f><xm:sqref>F1</xm:sqref>)"
    R"(</x14:sparkline></x14:sparklines></x14:sparklineGroup>)";
// Two parallel lists, target cells first and source ranges second; entries at the same index make
// one sparkline.
const SparklineRequest kRequestF1{{"F1"}, {"Sheet1!A1:E1"}};

// A workbook opened from a package whose sheets are given as (name, worksheet part).
class AddGroupTest : public ::testing::Test {
 protected:
  // A failed open is recorded as a test failure but still leaves an empty Workbook, so the
  // returned reference is valid either way. It stays so until the next open(), which replaces the
  // workbook.
  Workbook& open(const std::vector<std::pair<std::string, std::string>>& sheets) {
    auto opened = openWorkbook(run, dir_.write("book.xlsx", buildPackage(minimalWorkbook(sheets))));
    EXPECT_TRUE(opened) << opened.error().text;
    workbook_.reset();
    if (opened) return workbook_.emplace(std::move(*opened));
    return workbook_.emplace();
  }

  // Needs open() first, since workbook_ is empty until then, and the part must already be among
  // the loaded worksheets: at() adds nothing.
  Worksheet& sheet(const std::string& partName = "xl/worksheets/sheet1.xml") {
    return workbook_->worksheets.at(partName);
  }

  // Written xs::Run because testing::Test has a member function named Run that would hide the type
  // here. Declared before workbook_, it is destroyed after it.
  xs::Run run;
  TempDir dir_;
  std::optional<Workbook> workbook_;
};

// The sheet is asked for as "sheet1" though the workbook calls it "Sheet1", so this also covers
// the lookup without regard to case.
TEST_F(AddGroupTest, WorksheetWithoutExtensionListGetsOneEntry) {
  Workbook& workbook = open({{"Sheet1", worksheetXml()}});
  ASSERT_TRUE(addSparklineGroup(run, workbook, "sheet1", kRequestF1));

  EXPECT_EQ(sheet().extLstContent,
            "<ext uri=\"" + kSparklineUri + "\">" + kContainerStart + kGroupF1 +
                "</x14:sparklineGroups></ext>");
  // The order counts in this comparison: the two declarations the sheet came with stay in front,
  // and x14, mc and the Ignorable that uses both follow.
  const std::vector<XmlAttribute> expected = {
      {"", "xmlns", kMainNs}, {"xmlns", "r", kRelNs}, {"xmlns", "x14", kX14Ns},
      {"xmlns", "mc", kMcNs}, {"mc", "Ignorable", "x14"}};
  EXPECT_EQ(sheet().rootAttributes, expected);
}

TEST_F(AddGroupTest, ExistingGroupsAndEntriesAreKept) {
  const std::string old =
      R"(<x14:sparklineGroup displayEmptyCellsAs="gap"><x14:sparklines><x14:sparkline>)"
      R"(<xm:f>Sheet1!A2:E2</xm:f><xm:sqref>F2</xm:sqref></x14:sparkline></x14:sparklines>)"
      R"(</x14:sparklineGroup>)";
  // An entry under another URI, which has to survive byte for byte. It starts out behind the
  // sparkline entry and ends up in front, because the changed entry goes to the end of the list.
  const std::string unlisted = R"(<ext uri="{C3750BE0-5CA9-4D1C-82C7-79D762991C26}"><y/></ext>)";
  const std::string part =
      "<worksheet xmlns=\"" + kMainNs + "\" xmlns:mc=\"" + kMcNs + "\" xmlns:x14ac=\"urn:ac\" " +
      "mc:Ignorable=\"x14ac\"><sheetData/><extLst xmlns:x14=\"" + kX14Ns + "\">" +
      "<ext xmlns:x14=\"" + kX14Ns + "\" uri=\"" + kSparklineUri + "\">" +
      "<x14:sparklineGroups xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\">" +
      old + "</x14:sparklineGroups></ext>" + unlisted + "</extLst></worksheet>";
  Workbook& workbook = open({{"Sheet1", part}});
  ASSERT_TRUE(addSparklineGroup(run, workbook, "Sheet1", kRequestF1));

  EXPECT_EQ(sheet().extLstContent, unlisted + "<ext xmlns:x14=\"" + kX14Ns + "\" uri=\"" +
                                       kSparklineUri + "\">" + kContainerStart + old + kGroupF1 +
                                       "</x14:sparklineGroups></ext>");
  // The part declares x14 on extLst and ext but not on the root, so the root gains the declaration
  // at its end. Ignorable is extended in its place, from "x14ac" to "x14ac x14", rather than added
  // a second time.
  const std::vector<XmlAttribute> expected = {
      {"", "xmlns", kMainNs}, {"xmlns", "mc", kMcNs}, {"xmlns", "x14ac", "urn:ac"},
      {"mc", "Ignorable", "x14ac x14"}, {"xmlns", "x14", kX14Ns}};
  EXPECT_EQ(sheet().rootAttributes, expected);
}

// The main namespace is bound only to the prefix x here, so a plain <ext> would be in no
// namespace; the new entry has to take the root's prefix.
TEST_F(AddGroupTest, PrefixedWorksheetGetsPrefixedExt) {
  const std::string part = "<x:worksheet xmlns:x=\"" + kMainNs + "\" xmlns:x14=\"" + kX14Ns +
                           "\"><x:sheetData/></x:worksheet>";
  Workbook& workbook = open({{"Sheet1", part}});
  ASSERT_TRUE(addSparklineGroup(run, workbook, "Sheet1", kRequestF1));
  EXPECT_EQ(sheet().extLstContent, "<x:ext uri=\"" + kSparklineUri + "\">" + kContainerStart +
                                       kGroupF1 + "</x14:sparklineGroups></x:ext>");
  // x14 was declared already: the root stays as it was.
  const std::vector<XmlAttribute> expected = {{"xmlns", "x", kMainNs}, {"xmlns", "x14", kX14Ns}};
  EXPECT_EQ(sheet().rootAttributes, expected);
}

TEST_F(AddGroupTest, FailuresChangeNothing) {
  struct Case {
    const char* name;
    std::string sheetName;
    SparklineRequest request;
    std::string failure;
  };
  // The URI is the sparkline one but the element inside is not a sparklineGroups, so the add finds
  // its entry and must then refuse the content.
  const std::string badEntry = "<extLst><ext uri=\"" + kSparklineUri +
                               "\"><x14:other/></ext></extLst>";
  Workbook& workbook = open({{"Sheet1", worksheetXml()}, {"Bad", worksheetXml(badEntry)}});
  const Case cases[] = {
      // The sheet is looked up before the lists are compared.
      {"missing sheet, unequal lists", "Nope", {{"F1", "F2"}, {"A1:E1"}},
       "sheet Nope does not exist"},
      {"bad sheet name", "", kRequestF1, "the sheet name can not be blank"},
      {"unequal lists", "Sheet1", {{"F1", "F2"}, {"A1:E1"}},
       "must have the same number of 'Location' and 'Range' parameters"},
      {"bad sparkline entry", "Bad", kRequestF1,
       "the sparkline extension holds <x14:other> where a sparklineGroups element was expected"},
  };
  // Both sheets are looked up before the first snapshot, so the map already holds the two parts
  // and the size check in the loop compares like with like.
  ASSERT_TRUE(findWorksheet(run, workbook, "Sheet1"));
  ASSERT_TRUE(findWorksheet(run, workbook, "Bad"));
  ASSERT_EQ(workbook.worksheets.size(), 2u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy taken anew for each case, so a change is blamed on the case that made it.
    const auto before = workbook.worksheets;
    auto status = addSparklineGroup(run, workbook, c.sheetName, c.request);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().text, c.failure);
    ASSERT_EQ(workbook.worksheets.size(), before.size());
    for (const auto& [partName, loaded] : workbook.worksheets) {
      SCOPED_TRACE(partName);
      EXPECT_EQ(loaded.extLstContent, before.at(partName).extLstContent);
      EXPECT_EQ(loaded.rootAttributes, before.at(partName).rootAttributes);
    }
  }
  // The bad sheet's list is still the one read.
  EXPECT_EQ(sheet("xl/worksheets/sheet2.xml").extLstContent,
            "<ext uri=\"" + kSparklineUri + "\"><x14:other/></ext>");
  // Only the declarations the sheet came with: an add that prepared the root before reading the
  // entry would leave x14 and mc behind here.
  EXPECT_EQ(sheet("xl/worksheets/sheet2.xml").rootAttributes,
            (std::vector<XmlAttribute>{{"", "xmlns", kMainNs}, {"xmlns", "r", kRelNs}}));
}

}  // namespace

}  // namespace xs
