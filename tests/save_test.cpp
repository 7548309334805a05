#include "workbook/save.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "sparkline/add_group.h"
#include "support/bytes.h"
#include "support/package_builder.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "workbook/find.h"
#include "workbook/open.h"
#include "workbook/worksheet_writer.h"

namespace xs {

namespace {

Worksheet loadSheet(const TempDir& dir, const std::string& xml) {
  auto workbook = openWorkbook(dir.write("w.xlsx", buildPackage(minimalWorkbook({{"S", xml}}))));
  EXPECT_TRUE(workbook) << workbook.error().text;
  auto sheet = findWorksheet(*workbook, "S");
  EXPECT_TRUE(sheet) << sheet.error().text;
  return **sheet;
}

TEST(WorksheetWriter, KeepsEverythingButTheRootStartTagAndTheExtensionList) {
  TempDir dir;
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  struct Case {
    std::string what, in, content, out;  // content "-": no extension list added
  } cases[] = {
      {"untouched", "<?xml version='1.0'?><worksheet xmlns=\"m\" a='&apos;'>\n <sheetData/></worksheet>\n",
       "-", decl + "<worksheet xmlns=\"m\" a=\"&#39;\">\n <sheetData/></worksheet>\n"},
      {"new list", "<worksheet xmlns=\"m\"><sheetData/>  </worksheet>", "<ext/>",
       decl + "<worksheet xmlns=\"m\"><sheetData/>  <extLst><ext/></extLst></worksheet>"},
      {"prefixed", "<s:worksheet xmlns:s=\"m\"><s:sheetData/></s:worksheet>", "<s:ext/>",
       decl + "<s:worksheet xmlns:s=\"m\"><s:sheetData/><s:extLst><s:ext/></s:extLst></s:worksheet>"},
      {"replaced list", "<worksheet><extLst a=\"1\">old</extLst><!-- after --></worksheet>", "new",
       decl + "<worksheet><extLst a=\"1\">new</extLst><!-- after --></worksheet>"},
      {"empty list", "<worksheet><extLst/></worksheet>", "new",
       decl + "<worksheet><extLst>new</extLst></worksheet>"},
      {"empty root", "<worksheet xmlns=\"m\"/>", "new",
       decl + "<worksheet xmlns=\"m\"><extLst>new</extLst></worksheet>"},
      {"relationships declared", "<worksheet xmlns=\"m\"><drawing r:id=\"rId1\"/></worksheet>", "-",
       decl + "<worksheet xmlns=\"m\" "
              "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
              "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
              "<drawing r:id=\"rId1\"/></worksheet>"},
      {"r already declared", "<worksheet xmlns:r=\"x\"><sheetPr/></worksheet>", "-",
       decl + "<worksheet xmlns:r=\"x\"><sheetPr/></worksheet>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Worksheet sheet = loadSheet(dir, c.in);
    if (c.content != "-") sheet.extLstContent = c.content;
    EXPECT_EQ(writeWorksheet(sheet), c.out);
  }
}

// Names and raw entries of an archive file, in archive order.
std::vector<ZipEntry> entriesOf(const std::string& bytes, std::vector<unsigned char>& buffer) {
  buffer.assign(bytes.begin(), bytes.end());
  auto entries = readZipDirectory(buffer);
  EXPECT_TRUE(entries) << entries.error().text;
  return entries ? *entries : std::vector<ZipEntry>{};
}

TEST(SaveWorkbook, WritesSortedDeflatedEntriesAndCopiesUnchangedOnes) {
  TempDir dir;
  auto entries = minimalWorkbook({{"S", worksheetXml()}});
  entries.push_back({.name = "docProps/app.xml", .data = "<Properties/>"});
  entries.push_back({.name = "xl/media/image1.png", .data = "PNG....", .stored = true});
  entries.push_back({.name = "_rels/extra.rels", .data = "<Relationships/>"});
  std::string original = buildPackage(entries);
  std::string path = dir.write("book.xlsx", original);

  auto workbook = openWorkbook(path);
  ASSERT_TRUE(workbook);
  ASSERT_TRUE(addSparklineGroup(*workbook, "S", {{"F1"}, {"S!A1:E1"}, false}));
  ASSERT_TRUE(saveWorkbook(*workbook));

  std::vector<unsigned char> before, after;
  auto in = entriesOf(original, before);
  auto out = entriesOf(readFile(path), after);
  std::vector<std::string> names;
  for (const auto& e : out) {
    names.push_back(e.name);
    EXPECT_EQ(e.method, 8) << e.name;
  }
  std::vector<std::string> expected = {"[Content_Types].xml", "_rels/.rels", "_rels/extra.rels",
                                       "docProps/app.xml", "xl/_rels/workbook.xml.rels",
                                       "xl/media/image1.png", "xl/workbook.xml",
                                       "xl/worksheets/sheet1.xml"};
  EXPECT_EQ(names, expected);
  for (const auto& o : out) {
    for (const auto& i : in) {
      if (i.name != o.name || i.method != 8 || o.name == "[Content_Types].xml" ||
          o.name == "xl/worksheets/sheet1.xml") {
        continue;
      }
      EXPECT_TRUE(std::ranges::equal(i.data, o.data)) << o.name << " was recompressed";
    }
  }
  // An independent reader agrees.
  auto check = runProgram({"python3", "-c",
                           "import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                           "assert z.testzip() is None; "
                           "assert all(i.date_time == (1980, 0, 0, 0, 0, 0) for i in z.infolist()), "
                           "[i.date_time for i in z.infolist()]",
                           path});
  EXPECT_EQ(check.status, 0) << check.err;
}

TEST(SaveWorkbook, PathAndExtensionAreCheckedBeforeTheFileIsTouched) {
  TempDir dir;
  std::string package = buildPackage(minimalWorkbook({{"S", worksheetXml()}}));
  std::string base = dir.path().string() + "/";
  auto padded = [&](std::size_t length) {
    std::string name(length - base.size() - 5, 'n');
    return name + ".xlsx";
  };
  struct Case {
    std::string name, text;  // text empty: saved
  } cases[] = {
      {"upper.XLSX", ""},
      {"macro.xlsm", ""},
      {"template.xltx", ""},
      {"old.xls", "unsupported workbook file format"},
      {"noextension", "unsupported workbook file format"},
      {"dot.xlsx.d/book", "unsupported workbook file format"},
      {padded(207), ""},
      {padded(208), "file path length exceeds maximum limit 207 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::create_directories(std::filesystem::path(base + c.name).parent_path());
    std::string path = dir.write(c.name, package);
    auto workbook = openWorkbook(path);
    ASSERT_TRUE(workbook);
    auto saved = saveWorkbook(*workbook);
    if (c.text.empty()) {
      EXPECT_TRUE(saved) << saved.error().text;
      EXPECT_NE(readFile(path), package);
    } else {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error().text, c.text);
      EXPECT_TRUE(sameBytes(package, readFile(path)));
    }
  }
}

TEST(SaveWorkbook, TheWorkbookContentTypeFollowsTheExtension) {
  TempDir dir;
  std::string path = dir.write("book.xlsm", buildPackage(minimalWorkbook({{"S", worksheetXml()}})));
  auto workbook = openWorkbook(path);
  ASSERT_TRUE(workbook);
  ASSERT_TRUE(saveWorkbook(*workbook));
  auto saved = openWorkbook(path);
  ASSERT_TRUE(saved);
  std::string text;
  ASSERT_TRUE(extractZipEntry(saved->parts.at("[Content_Types].xml"), text));
  EXPECT_NE(text.find("PartName=\"/xl/workbook.xml\" "
                      "ContentType=\"application/vnd.ms-excel.sheet.macroEnabled.main+xml\""),
            std::string::npos)
      << text;
}

}  // namespace

}  // namespace xs
