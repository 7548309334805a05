#include "workbook/save.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "sparkline/add_group.h"
#include "support/package_builder.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "workbook/content_types.h"
#include "files/file_replacement.h"
#include "workbook/find.h"
#include "workbook/open.h"

namespace xs {

namespace {

const std::string kXlsx = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";

TEST(ContentTypes, WorkbookOverrideAndBinDefault) {
  std::string in =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/old\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"a&amp;b\"/>"
      "<Default ContentType=\"application/vnd.openxmlformats-package.relationships+xml\" "
      "Extension=\"rels\"/></Types>";
  auto out = rewriteContentTypes(in, kXlsx);
  ASSERT_TRUE(out) << out.error().text;
  EXPECT_EQ(*out,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
            "<Default Extension=\"rels\" "
            "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"bin\" ContentType=\"application/vnd.ms-office.vbaProject\"/>"
            "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" + kXlsx + "\"/>"
            "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"a&amp;b\"/>"
            "</Types>");
}

TEST(ContentTypes, AnExistingBinDefaultIsKept) {
  std::string in =
      "<Types xmlns=\"x\"><Default Extension=\"bin\" ContentType=\"other\"/>"
      "<Override PartName=\"/xl/Workbook.xml\" ContentType=\"keep\"/></Types>";
  auto out = rewriteContentTypes(in, kXlsx);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"bin\" ContentType=\"other\"/>"
            "<Override PartName=\"/xl/Workbook.xml\" ContentType=\"keep\"/></Types>");
  auto bad = rewriteContentTypes("<Types>", kXlsx);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text, "XML syntax error on line 1: no element found");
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
      EXPECT_EQ(readFile(path), package);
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

TEST(SaveWorkbook, KeepsModeAndSymbolicLinksAndCreatesAMissingFile) {
  TempDir dir;
  std::string package = buildPackage(minimalWorkbook({{"S", worksheetXml()}}));
  std::string target = dir.write("real.xlsx", package);
  ::chmod(target.c_str(), 0640);
  std::string link = dir.path().string() + "/link.xlsx";
  ASSERT_EQ(::symlink("real.xlsx", link.c_str()), 0);

  auto workbook = openWorkbook(link);
  ASSERT_TRUE(workbook);
  ASSERT_TRUE(saveWorkbook(*workbook));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_NE(readFile(target), package);
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  ASSERT_EQ(::unlink(target.c_str()), 0);
  ASSERT_TRUE(saveWorkbook(*workbook));  // the link's target is created anew
  EXPECT_TRUE(openWorkbook(target));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(SaveWorkbook, AWriteThatFailsMidwayLeavesTheWorkbookAsItWas) {
  TempDir dir;
  // A worksheet big enough that its compressed form exceeds the file-size limit below.
  std::string rows;
  for (int i = 1; i <= 20000; ++i) {
    rows += "<row r=\"" + std::to_string(i) + "\"><c r=\"A" + std::to_string(i) + "\"><v>" +
            std::to_string(i * 7919 % 100003) + "</v></c></row>";
  }
  std::string package =
      buildPackage(minimalWorkbook({{"S", worksheetXml("<sheetData>" + rows + "</sheetData>")}}));
  std::string path = dir.write("book.xlsx", package);
  ASSERT_GT(package.size(), 20000u);

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit limit {20000, 20000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto workbook = openWorkbook(path);
    if (!workbook) ::_exit(3);
    auto saved = saveWorkbook(*workbook);
    bool expected = !saved && saved.error().text == "write " + path + ": file too large";
    ::_exit(expected ? 0 : 4);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(readFile(path), package);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
      << "a temporary file was left behind";
}

TEST(SaveWorkbook, ASignalDuringTheWriteLeavesTheWorkbookAndNoTemporaryFile) {
  TempDir dir;
  std::string path = dir.write("book.xlsx", "the old content");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto file = FileReplacement::begin(path, path);
    if (!file) ::_exit(3);
    const unsigned char partial[] = "PK half of a new archive";
    if (!file->write(partial)) ::_exit(4);
    ::raise(SIGTERM);
    ::_exit(5);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(readFile(path), "the old content");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
      << "a temporary file was left behind";
}

TEST(SaveWorkbook, AFailedWriteInPlacePutsTheOldContentBack) {
  TempDir dir;
  const std::string oldContent(4000, 'o');
  std::string path = dir.write("book.xlsx", oldContent);
  ::chmod(path.c_str(), 0666);
  ::chmod(dir.path().c_str(), 0555);  // no new file can be made here by an ordinary user
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // As the unprivileged user nobody the directory's permissions hold; the file-size limit
    // lets the old content fit but not the new one.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    struct rlimit limit {6000, 6000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::span<const unsigned char> old(reinterpret_cast<const unsigned char*>(oldContent.data()),
                                       oldContent.size());
    auto file = FileReplacement::begin(path, path, old);
    if (!file) ::_exit(4);
    const std::vector<unsigned char> content(10000, 'n');
    if (!file->write(content)) ::_exit(5);
    auto committed = file->commit();
    ::_exit(!committed && committed.error().text == "write " + path + ": file too large" ? 0 : 6);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::chmod(dir.path().c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(readFile(path), oldContent);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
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
  const std::string list = "<extLst><ext uri=\"{X}\"><a/></ext></extLst>";
  const std::string newListEnd = "arklineGroup></x14:sparklineGroups></ext></extLst></worksheet>";
  struct Case {
    std::string what, sheet, tail;  // tail: the saved text's last 50 bytes
  } cases[] = {
      {"no extension list", largeSheet("", false), newListEnd.substr(newListEnd.size() - 50)},
      {"extension list at the end", largeSheet(list, false), newListEnd.substr(newListEnd.size() - 50)},
      {"extension list first", largeSheet(list, true), ">é 769</t></is></c></row></sheetData></worksheet>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<std::string> paths;
    for (bool stored : {false, true}) {
      auto entries = minimalWorkbook({{"S", c.sheet}});
      for (auto& e : entries) e.stored = e.name == "xl/worksheets/sheet1.xml" && stored;
      paths.push_back(dir.write(stored ? "stored.xlsx" : "deflated.xlsx", buildPackage(entries)));
      auto workbook = openWorkbook(paths.back());
      ASSERT_TRUE(workbook) << workbook.error().text;
      ASSERT_TRUE(addSparklineGroup(*workbook, "S", {{"F1"}, {"S!A1:E1"}, false}));
      ASSERT_TRUE(saveWorkbook(*workbook));
    }
    // The stored sheet was compressed while it streamed (sizes in a data descriptor); the
    // compressed one was spliced (sizes known up front), except where its extension list
    // comes first and the text after it is too long to keep.
    const std::string spliced = c.what == "extension list first" ? "8" : "0";
    EXPECT_EQ(compareSheets(paths[0], paths[1]),
              spliced + " 8 True True\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet \n" +
                  c.tail + "\n");
  }
}

}  // namespace

}  // namespace xs
