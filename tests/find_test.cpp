/*
 * Checks looking a worksheet up by name, from a package built in a temporary folder to the loaded
 * sheet or the exact error text. Each test opens its package through one helper and then calls
 * findWorksheet on the workbook. The lookup also reads the sheet's XML, so bad cell references and
 * malformed markup surface there, while opening the same workbook is expected to succeed.
 */
#include "workbook/find.h"

#include <gtest/gtest.h>

#include "support/package_builder.h"
#include "support/temp_dir.h"
#include "workbook/open.h"

namespace xs {

namespace {

// A failed open is recorded as a test failure and yields an empty Workbook: the fatal ASSERT
// macros can't be used in a function that returns a value, so the caller runs on.
Workbook openPackage(const TempDir& dir, const std::vector<PackageEntry>& entries) {
  xs::Run run;
  auto workbook = openWorkbook(run, dir.write("book.xlsx", buildPackage(entries)));
  EXPECT_TRUE(workbook) << workbook.error().text;
  return workbook ? std::move(*workbook) : Workbook{};
}

TEST(FindWorksheet, NamesAreCheckedThenLookedUpWithoutRegardToCase) {
  xs::Run run;
  TempDir dir;
  Workbook workbook = openPackage(
      dir, minimalWorkbook({{"Sheet1", worksheetXml()}, {"Straße's Ölß", worksheetXml()},
                            {"ДанныеДанныеДанныеДанныеДанныеД", worksheetXml()}}));
  // Errors quote the name as it was asked for, line break included. Under simple folding ß stays
  // one character; full folding would make it ss and let STRASSE match.
  struct Case {
    std::string name, text;  // text empty: found
  } cases[] = {
      {"Sheet1", ""},
      {"sheet1", ""},
      {"SHEET1", ""},
      {"straße's ölß", ""},
      {"ДАННЫЕДанныеДанныеДанныеДанныеД", ""},  // 31 code points, 62 bytes
      {"STRASSE's Ölß", "sheet STRASSE's Ölß does not exist"},  // simple folding only
      {"Data", "sheet Data does not exist"},
      {"", "the sheet name can not be blank"},
      {"Sheet1'", "the first or last character of the sheet name can not be a single quote"},
      {"line\nbreak", "sheet line\nbreak does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sheet = findWorksheet(run, workbook, c.name);
    if (c.text.empty()) {
      EXPECT_TRUE(sheet) << sheet.error().text;
    } else {
      ASSERT_FALSE(sheet);
      EXPECT_EQ(sheet.error().text, c.text);
    }
  }
}

TEST(FindWorksheet, ASecondLookupReturnsTheLoadedWorksheet) {
  xs::Run run;
  TempDir dir;
  Workbook workbook = openPackage(dir, minimalWorkbook({{"Sheet1", worksheetXml()}}));
  auto first = findWorksheet(run, workbook, "Sheet1");
  ASSERT_TRUE(first);
  (*first)->rootAttributes.push_back({"xmlns", "x14", "changed"});
  auto second = findWorksheet(run, workbook, "sheet1");
  ASSERT_TRUE(second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ((*second)->rootAttributes.back().value, "changed");
}

TEST(FindWorksheet, RecordsRootAndExtensionList) {
  xs::Run run;
  TempDir dir;
  // The root binds x to the Strict namespace, and one cell has no reference, which must not fail
  // the lookup.
  std::string xml =
      "<?xml version=\"1.0\"?>\n<x:worksheet xmlns:x=\"http://purl.oclc.org/ooxml/spreadsheetml/main\" "
      "a=\"&amp;\"><x:sheetPr/><x:sheetData><x:row><x:c r=\"B2\"/><x:c/></x:row></x:sheetData>"
      "<x:extLst xmlns:q=\"u\"><x:ext uri=\"{X}\"><q:a/></x:ext></x:extLst></x:worksheet>\n";
  Workbook workbook = openPackage(dir, minimalWorkbook({{"S", xml}}));
  auto sheet = findWorksheet(run, workbook, "S");
  ASSERT_TRUE(sheet) << sheet.error().text;
  const Worksheet& w = **sheet;
  EXPECT_EQ(w.rootName, "x:worksheet");
  EXPECT_EQ(w.spreadsheetPrefix, "x");
  // The Strict name is recorded as its transitional counterpart, and the attribute value is
  // unescaped: &amp; becomes &.
  std::vector<XmlAttribute> expected = {
      {"xmlns", "x", "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}, {"", "a", "&"}};
  EXPECT_EQ(w.rootAttributes, expected);
  EXPECT_TRUE(w.usesRelationships);
  ASSERT_TRUE(w.spans.hasExtLst);
  // Start tag, content and end tag are kept apart; q is declared on the start tag, so the content
  // relies on it.
  EXPECT_EQ(*w.extLstContent, "<x:ext uri=\"{X}\"><q:a/></x:ext>");
  EXPECT_EQ(w.extLstOpen, "<x:extLst xmlns:q=\"u\">");
  EXPECT_EQ(w.extLstClose, "</x:extLst>");
  // Strict namespace names: the text is held, with the names replaced.
  ASSERT_FALSE(w.streamed);
  EXPECT_EQ(w.xml.substr(w.spans.rootStartBegin, w.spans.rootStartEnd - w.spans.rootStartBegin),
            "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
            "a=\"&amp;\">");
  // With no length given, this runs to the end of the text, so the line break after the root must
  // be kept too.
  EXPECT_EQ(w.xml.substr(w.spans.rootEndBegin), "</x:worksheet>\n");
}

TEST(FindWorksheet, RefusesSheetsThatAreNoWorksheets) {
  xs::Run run;
  TempDir dir;
  auto entries = minimalWorkbook({{"Data", worksheetXml()}, {"Chart1", worksheetXml()}});
  // The part's name and the relationship's target have to change together, or the sheet would
  // point at a part that isn't there.
  for (auto& e : entries) {
    if (e.name == "xl/worksheets/sheet2.xml") e.name = "xl/chartsheets/sheet1.xml";
    if (e.name == "xl/_rels/workbook.xml.rels") {
      auto at = e.data.find("worksheets/sheet2.xml");
      ASSERT_NE(at, std::string::npos);
      // 21 is the length of "worksheets/sheet2.xml".
      e.data.replace(at, 21, "chartsheets/sheet1.xml");
    }
  }
  Workbook workbook = openPackage(dir, entries);
  auto sheet = findWorksheet(run, workbook, "chart1");
  ASSERT_FALSE(sheet);
  EXPECT_EQ(sheet.error().text, "sheet chart1 is not a worksheet");
}

TEST(FindWorksheet, ASheetWhosePartIsMissingDoesNotExist) {
  xs::Run run;
  TempDir dir;
  auto entries = minimalWorkbook({{"Data", worksheetXml()}});
  // Only the part goes; the workbook still lists the sheet, yet the error is the one for an
  // unknown name.
  std::erase_if(entries, [](const PackageEntry& e) { return e.name == "xl/worksheets/sheet1.xml"; });
  Workbook workbook = openPackage(dir, entries);
  auto sheet = findWorksheet(run, workbook, "Data");
  ASSERT_FALSE(sheet);
  EXPECT_EQ(sheet.error().text, "sheet Data does not exist");
}

TEST(FindWorksheet, TheFirstBadCellReferenceEndsTheLookup) {
  xs::Run run;
  TempDir dir;
  // In the second case B1 passes and A1B2 fails as column A1B before A0 is reached. In the third,
  // cells without a reference are passed over, and 1048577 is one more than the last row, 1048576.
  struct Case {
    std::string sheetData, text;
  } cases[] = {
      {"<row><c r=\"A0\"/></row>",
       "cannot convert cell \"A0\" to coordinates: invalid cell name \"A0\""},
      {"<row><c r=\"B1\"/><c r=\"A1B2\"/><c r=\"A0\"/></row>", "invalid column name \"A1B\""},
      {"<row><c/><c r=\"C1\"/></row><row><c r=\"A1048577\"/></row>",
       "row number exceeds maximum limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sheetData);
    Workbook workbook = openPackage(
        dir, minimalWorkbook({{"S", worksheetXml("<sheetData>" + c.sheetData + "</sheetData>")}}));
    auto sheet = findWorksheet(run, workbook, "S");
    ASSERT_FALSE(sheet);
    EXPECT_EQ(sheet.error().text, c.text);
  }
}

TEST(FindWorksheet, MalformedWorksheetFailsWithTheReadersMessage) {
  xs::Run run;
  TempDir dir;
  Workbook workbook =
      openPackage(dir, minimalWorkbook({{"S", worksheetXml("<sheetData><row></sheetData>")}}));
  auto sheet = findWorksheet(run, workbook, "S");
  ASSERT_FALSE(sheet);
  // rfind from position 0 matches only at the start, so the line number and the rest of the
  // message are left open.
  EXPECT_EQ(sheet.error().text.rfind("XML syntax error on line ", 0), 0u) << sheet.error().text;
}

}  // namespace

}  // namespace xs
