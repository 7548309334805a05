#include "workbook/save.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "sparkline/add_group.h"
#include "support/bytes.h"
#include "support/deflate_samples.h"
#include "support/namespace_check.h"
#include "support/package_builder.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "workbook/find.h"
#include "workbook/open.h"

namespace xs {

namespace {

// Names and raw entries of an archive file, in archive order.
std::vector<ZipEntry> entriesOf(const std::string& bytes, std::vector<unsigned char>& buffer) {
  buffer.assign(bytes.begin(), bytes.end());
  auto entries = readZipDirectory(buffer);
  EXPECT_TRUE(entries) << entries.error().text;
  return entries ? *entries : std::vector<ZipEntry>{};
}

TEST(SaveWorkbook, WritesSortedDeflatedEntriesAndCopiesUnchangedOnes) {
  xs::Run run;
  TempDir dir;
  auto entries = minimalWorkbook({{"S", worksheetXml()}});
  entries.push_back({.name = "docProps/app.xml", .data = "<Properties/>"});
  entries.push_back({.name = "xl/media/image1.png", .data = "PNG....", .stored = true});
  entries.push_back({.name = "_rels/extra.rels", .data = "<Relationships/>"});
  std::string original = buildPackage(entries);
  std::string path = dir.write("book.xlsx", original);

  auto workbook = openWorkbook(run, path);
  ASSERT_TRUE(workbook);
  ASSERT_TRUE(addSparklineGroup(run, *workbook, "S", {{"F1"}, {"S!A1:E1"}, false}));
  ASSERT_TRUE(saveWorkbook(run, *workbook));
  EXPECT_EQ(worksheetNamespaceFault(path), "");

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
  xs::Run run;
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
    auto workbook = openWorkbook(run, path);
    ASSERT_TRUE(workbook);
    auto saved = saveWorkbook(run, *workbook);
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
  xs::Run run;
  TempDir dir;
  std::string path = dir.write("book.xlsm", buildPackage(minimalWorkbook({{"S", worksheetXml()}})));
  auto workbook = openWorkbook(run, path);
  ASSERT_TRUE(workbook);
  ASSERT_TRUE(saveWorkbook(run, *workbook));
  auto saved = openWorkbook(run, path);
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

namespace xs {

namespace {

// A worksheet of a few megabytes: its Deflate stream has many blocks.
std::string largeSheet(std::string_view extensionList, bool listFirst) {
  std::string rows = "<sheetData>";
  for (int i = 1; i <= 60000; ++i) {
    rows += "<row r=\"" + std::to_string(i) + "\"><c r=\"A" + std::to_string(i) + "\"><v>" +
            std::to_string(i * 7919 % 100003) + "</v></c><c r=\"B" + std::to_string(i) +
            "\" t=\"inlineStr\"><is><t>é " + std::to_string(i * 31 % 977) + "</t></is></c></row>";
  }
  rows += "</sheetData>";
  return worksheetXml(listFirst ? std::string(extensionList) + rows : rows + std::string(extensionList));
}

// A worksheet whose first cell holds a text longer than the tail a stream keeps (16 MiB of
// " x"), then rows: the stream drops its tail while that text goes by, and the save inflates
// the tail it needs once more.
std::string longTextSheet(std::string_view extensionList) {
  std::string rows = "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">";
  for (std::size_t i = 0; i < (std::size_t{17} << 19); ++i) rows += " x";
  rows += "</t></is></c></row>";
  for (int i = 2; i <= 3000; ++i) {
    rows += "<row r=\"" + std::to_string(i) + "\"><c r=\"A" + std::to_string(i) + "\"><v>" +
            std::to_string(i * 7919 % 100003) + "</v></c></row>";
  }
  rows += "</sheetData>";
  return worksheetXml(rows + std::string(extensionList));
}

// Python's zipfile on two saved workbooks: the general-purpose flags of each one's worksheet
// entry, whether the two texts are the same bytes, and the text's first and last 50 bytes.
std::string compareSheets(const std::string& first, const std::string& second) {
  auto run = runProgram({"python3", "-c",
                         "import sys, zipfile\n"
                         "def sheet(p):\n"
                         "  z = zipfile.ZipFile(p); i = z.getinfo('xl/worksheets/sheet1.xml')\n"
                         "  return i.flag_bits, z.read(i)\n"
                         "(f1, t1), (f2, t2) = sheet(sys.argv[1]), sheet(sys.argv[2])\n"
                         "print(f1 & 8, f2 & 8, t1 == t2, len(t1) > 2000000)\n"
                         "print(t1[:50].decode()); print(t1[-50:].decode())\n",
                         first, second});
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}

// The same worksheet stored (its stream can't be reused, so it is compressed anew while it
// streams) and compressed (its stream is spliced): the saved texts are the same bytes.
TEST(SaveWorkbook, ASplicedWorksheetAndAReDeflatedOneHoldTheSameText) {
  xs::Run run;
  const std::string list = "<extLst><ext uri=\"{X}\"><a/></ext></extLst>";
  const std::string newListEnd = "arklineGroup></x14:sparklineGroups></ext></extLst></worksheet>";
  // A comment after the root longer than any tail kept: the splice would need all of it.
  std::string comment = "<!--";
  for (std::size_t i = 0; i < (std::size_t{17} << 19); ++i) comment += " x";
  comment += "-->";
  struct Case {
    std::string what, sheet, tail;  // tail: the saved text's last 50 bytes
    bool spliced;
    // The compressed sheet in blocks of 16 bytes each ended by a sync flush: so many that the
    // inflate runs through them between the block starts it keeps.
    bool tinyBlocks = false;
  } cases[] = {
      {"no extension list", largeSheet("", false), newListEnd.substr(newListEnd.size() - 50), true},
      {"extension list at the end", largeSheet(list, false), newListEnd.substr(newListEnd.size() - 50), true},
      {"extension list first", largeSheet(list, true), ">é 769</t></is></c></row></sheetData></worksheet>", false},
      {"a text longer than the kept tail", longTextSheet(list), newListEnd.substr(newListEnd.size() - 50), true},
      {"a tail longer than its bound", largeSheet(list, false) + comment, comment.substr(comment.size() - 50), false},
      {"tiny blocks", largeSheet(list, false), newListEnd.substr(newListEnd.size() - 50), true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<std::string> paths;
    for (bool stored : {false, true}) {
      auto entries = minimalWorkbook({{"S", c.sheet}});
      for (auto& e : entries) {
        if (e.name != "xl/worksheets/sheet1.xml") continue;
        e.stored = stored;
        if (c.tinyBlocks && !stored) e.deflatedData = deflatedInBlocks(e.data, 16, BlockEnd::kSyncFlush);
      }
      paths.push_back(dir.write(stored ? "stored.xlsx" : "deflated.xlsx", buildPackage(entries)));
      auto workbook = openWorkbook(run, paths.back());
      ASSERT_TRUE(workbook) << workbook.error().text;
      ASSERT_TRUE(addSparklineGroup(run, *workbook, "S", {{"F1"}, {"S!A1:E1"}, false}));
      ASSERT_TRUE(saveWorkbook(run, *workbook));
      EXPECT_EQ(worksheetNamespaceFault(paths.back()), "");
    }
    // The stored sheet was compressed while it streamed (sizes in a data descriptor); the
    // compressed one was spliced (sizes known up front), except where its extension list
    // comes first and the text after it is too long to keep, or where the tail it would need
    // passes the bound of a kept tail.
    EXPECT_EQ(compareSheets(paths[0], paths[1]),
              std::string(c.spliced ? "0" : "8") + " 8 True True\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet \n" +
                  c.tail + "\n");
  }
}

}  // namespace

}  // namespace xs
