#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>

#include "files/file_descriptor.h"
#include "support/bytes.h"
#include "support/cli_table.h"
#include "support/folder_events.h"
#include "support/package_builder.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "workbook/find.h"
#include "workbook/open.h"
#include "zip/deflate_stream.h"

namespace xs {

namespace {

std::string smallDataSheet() {
  std::string rows;
  for (int r = 1; r <= 3; ++r) {
    rows += "<row r=\"" + std::to_string(r) + "\">";
    for (char c = 'A'; c <= 'E'; ++c) {
      rows += "<c r=\"" + std::string(1, c) + std::to_string(r) + "\"><v>" +
              std::to_string((c - 'A' + 1) * r) + "</v></c>";
    }
    rows += "</row>";
  }
  return worksheetXml("<sheetData>" + rows + "</sheetData>");
}

// Root attributes that bind Markup Compatibility under a prefix other than mc.
constexpr std::string_view kCompatRoot =
    "xmlns:compat=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
    "xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\" compat:Ignorable=\"x14ac\" ";

const std::string kUsage =
    "usage: xlsx-sparkline WORKBOOK SHEET TARGET-CELLS SOURCE-RANGES\n"
    "       xlsx-sparkline --list [--json] WORKBOOK\n"
    "       xlsx-sparkline --copy TEMPLATE WORKBOOK\n"
    "Try 'xlsx-sparkline --help' for more information.\n";

TEST(CommandLine, RunsAsTheTableSays) {
  const std::string package = buildPackage(minimalWorkbook({{"Sheet1", smallDataSheet()}}));
  // The one workbook, under the name the case gives it; "@" stands for its path.
  auto book = [&](const std::string& name, bool changes) {
    return std::vector<CliFile>{{"@", name, package, changes}};
  };
  // A root that binds the Markup Compatibility namespace under compat: the group's x14 joins
  // compat:Ignorable (a second Ignorable under mc would repeat its expanded name).
  std::string compatSheet = smallDataSheet();
  compatSheet.insert(compatSheet.find("<worksheet ") + 11, std::string(kCompatRoot));
  const std::vector<CliFile> compat = {
      {"@", "book.xlsx", buildPackage(minimalWorkbook({{"Sheet1", compatSheet}})), true}};
  expectCliCases({
      {"success", book("book.xlsx", true), {"@", "Sheet1", "F1,F2", "Sheet1!A1:E1,Sheet1!A2:E2"}, "", 0},
      {"any letter case", book("book.xlsx", true), {"@", "SHEET1", "F1", "Sheet1!A1:E1"}, "", 0},
      {"empty lists", book("book.xlsx", true), {"@", "Sheet1", "", ""}, "", 0},
      {"fifth argument", book("book.xlsx", true), {"@", "Sheet1", "F1", "Sheet1!A1:E1", "extra"}, "", 0},
      {"missing sheet", book("book.xlsx", false), {"@", "Data", "F1", "A1:E1"},
       "sheet Data does not exist\n", 1},
      {"lengths differ", book("book.xlsx", false), {"@", "Sheet1", "F1,F2", "Sheet1!A1:E1"},
       "must have the same number of 'Location' and 'Range' parameters\n", 1},
      {"sheet before lengths", book("book.xlsx", false), {"@", "Data", "F1,F2", "A1:E1"},
       "sheet Data does not exist\n", 1},
      {"unsupported extension", book("book.xls", false), {"@", "Sheet1", "F1", "A1:E1"},
       "unsupported workbook file format\n", 1},
      {"Markup Compatibility bound under another prefix", compat, {"@", "Sheet1", "F1", "Sheet1!A1:E1"}, "", 0},
      {"three arguments", book("book.xlsx", false), {"@", "Sheet1", "F1"}, kUsage, 2},
      {"no arguments", book("book.xlsx", false), {}, kUsage, 2},
  });
}

TEST(CommandLine, TheGroupHoldsOneSparklinePerPairInOrder) {
  xs::Run state;
  TempDir dir;
  std::string path = dir.write("book.xlsx", buildPackage(minimalWorkbook({{"Sheet1", smallDataSheet()}})));
  ToolRun run = runTool({path, "Sheet1", "F1,F2,F3", "Sheet1!A1:E1,Sheet1!A2:E2,Sheet1!A3:E3"});
  ASSERT_EQ(run.status, 0) << run.out;
  auto workbook = openWorkbook(state, path);
  ASSERT_TRUE(workbook);
  auto sheet = findWorksheet(state, *workbook, "Sheet1");
  ASSERT_TRUE(sheet);
  const std::string& list = *(*sheet)->extLstContent;
  auto first = list.find("<xm:f>Sheet1!A1:E1</xm:f><xm:sqref>F1</xm:sqref>");
  auto second = list.find("<xm:f>Sheet1!A2:E2</xm:f><xm:sqref>F2</xm:sqref>");
  auto third = list.find("<xm:f>Sheet1!A3:E3</xm:f><xm:sqref>F3</xm:sqref>");
  ASSERT_NE(third, std::string::npos) << list;
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  EXPECT_EQ(list.find("<x14:sparklineGroup "), list.rfind("<x14:sparklineGroup "));
}

TEST(CommandLine, FileSystemFailures) {
  TempDir dir;
  std::string missing = dir.path().string() + "/missing.xlsx";
  ToolRun run = runTool({missing, "Sheet1", "F1", "A1:E1"});
  EXPECT_EQ(run.out, "open " + missing + ": no such file or directory\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(std::filesystem::exists(missing));
}

// Whether an interactive bash would expand history in the line: a ! outside single quotes
// (double quotes don't stop it).
bool expandsHistory(std::string_view line) {
  bool quoted = false;
  for (char c : line) {
    if (c == '\'') quoted = !quoted;
    if (c == '!' && !quoted) return true;
  }
  return false;
}

TEST(CommandLine, HelpAndVersion) {
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    ToolRun help = runTool({option});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_TRUE(help.out.starts_with(kUsage.substr(0, kUsage.find("Try"))));
    for (const char* part : {"\n  --list WORKBOOK ", "\n  --list --json WORKBOOK\n",
                             "\n  --copy TEMPLATE WORKBOOK\n",
                             "\n  -h, --help ", "\n  --version ",
                             "\n  0  ", "\n  1  ", "\n  2  ", "man xlsx-sparkline"}) {
      EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }
    // Every example runs as written when pasted into an interactive shell.
    std::size_t examples = help.out.find("examples:\n");
    ASSERT_NE(examples, std::string::npos);
    std::size_t count = 0;
    for (std::size_t at = examples; (at = help.out.find("\n  xlsx-sparkline ", at)) != std::string::npos;
         ++at, ++count) {
      std::string line = help.out.substr(at + 1, help.out.find('\n', at + 1) - at - 1);
      EXPECT_FALSE(expandsHistory(line)) << line;
    }
    EXPECT_GE(count, 2u);
  }
  EXPECT_TRUE(expandsHistory("xlsx-sparkline b.xlsx S F1 \"S!A1:E1\""));
  EXPECT_FALSE(expandsHistory("xlsx-sparkline b.xlsx S F1 'S!A1:E1'"));

  ToolRun version = runTool({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("xlsx-sparkline ", 0), 0u);
  EXPECT_NE(version.out.find("\nCopyright (c) 2026 the xlsx-sparkline developers\n"), std::string::npos);
  EXPECT_NE(version.out.find("\nLicense: MIT"), std::string::npos);
}

// Standard output that can't be written, full or closed: the forms that answer by printing
// fail, saying why in one line on standard error, whether the write fails at once (a long
// listing) or only when the output is flushed (a short one). The main form prints nothing on
// success and keeps standard error empty: it fails only where its own work does, and a
// workbook the run opens never takes the closed output's place.
TEST(CommandLine, OutputThatCannotBeWrittenFails) {
  std::vector<std::pair<std::string, std::string>> many;
  for (int i = 0; i < 400; ++i) many.emplace_back("A sheet with a long name " + std::to_string(i), worksheetXml());
  const std::string longBook = buildPackage(minimalWorkbook(many));
  const std::string shortBook = buildPackage(minimalWorkbook({{"Sheet1", smallDataSheet()}}));
  struct Output {
    std::string redirection, why;
  } outputs[] = {
      {">/dev/full", "No space left on device"},
      {">&-", "Bad file descriptor"},
  };
  struct Case {
    std::string what;
    const std::string* book;
    std::vector<std::string> arguments;  // "@" stands for the fixture's path
    int status;
    bool fromTheOutput;  // whether the output's failure is told on standard error
    bool changed;
  } cases[] = {
      {"--help", &shortBook, {"--help"}, 1, true, false},
      {"-h", &shortBook, {"-h"}, 1, true, false},
      {"--version", &shortBook, {"--version"}, 1, true, false},
      {"--list, short", &shortBook, {"--list", "@"}, 1, true, false},
      {"--list, long", &longBook, {"--list", "@"}, 1, true, false},
      {"--list --json, short", &shortBook, {"--list", "--json", "@"}, 1, true, false},
      {"--list --json, long", &longBook, {"--list", "--json", "@"}, 1, true, false},
      {"--list, a failure", &shortBook, {"--list", "@.missing"}, 1, true, false},
      {"the main form", &shortBook, {"@", "Sheet1", "F1", "Sheet1!A1:E1"}, 0, false, true},
      {"the main form, a failure", &shortBook, {"@", "Data", "F1", "A1:E1"}, 1, false, false},
  };
  for (const auto& output : outputs) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what + ", " + output.redirection);
      TempDir dir;
      const std::string path = dir.write("book.xlsx", *c.book);
      std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" " + output.redirection, XS_TOOL_PATH};
      for (const auto& a : c.arguments) argv.push_back(a == "@" ? path : a == "@.missing" ? path + ".missing" : a);
      const ToolRun run = runProgram(argv);
      EXPECT_EQ(run.status, c.status);
      EXPECT_EQ(run.err, c.fromTheOutput ? "xlsx-sparkline: write error: " + output.why + "\n" : "");
      EXPECT_EQ(readFile(path) != *c.book, c.changed);
    }
  }
  // The same runs with an output that takes the text succeed, the listing whole.
  TempDir dir;
  const ToolRun listed = runTool({"--list", dir.write("book.xlsx", longBook)});
  EXPECT_EQ(listed.status, 0);
  EXPECT_GT(listed.out.size(), std::size_t{10000});
  EXPECT_TRUE(listed.out.ends_with("\"A sheet with a long name 399\"\n"));
}

// Line ends after the root's end tag count once each, though the sheet is read in pieces
// whose ends fall between a carriage return and its line feed: the add and --list name the
// sheet's own line.
TEST(CommandLine, AFailureAfterTheRootNamesTheSheetsOwnLine) {
  const std::string expected = "XML syntax error on line 131102: junk after document element\n";
  // One blank or two before the end tag: with one of them the pieces' ends fall between the
  // bytes of a pair.
  for (const std::string blanks : {" ", "  "}) {
    std::string sheet = worksheetXml("<sheetData/>" + blanks);
    for (int i = 0; i < 131100; ++i) sheet += "\r\n";
    sheet += "x";
    const std::string package = buildPackage(minimalWorkbook({{"Sheet1", sheet}}));
    for (const bool list : {false, true}) {
      SCOPED_TRACE(std::string(list ? "--list" : "the add") + ", blanks: " + std::to_string(blanks.size()));
      TempDir dir;
      const std::string path = dir.write("book.xlsx", package);
      const ToolRun run = runTool(list ? std::vector<std::string>{"--list", path}
                                       : std::vector<std::string>{path, "Sheet1", "F1", "Sheet1!A1:E1"});
      EXPECT_EQ(run.out, expected);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(readFile(path), package);
    }
  }
}

TEST(CommandLine, ListReadsOnly) {
  const std::string package = buildPackage(minimalWorkbook({{"Sheet1", smallDataSheet()}, {"Notes", worksheetXml()}}));
  const std::string notZip = "this is not a workbook";
  struct Case {
    std::string what;
    std::string fileName;
    std::string bytes;
    std::vector<std::string> arguments;  // "@" stands for the fixture's path
    std::string out;                     // "@" stands for the fixture's path
    int status;
  } cases[] = {
      {"a workbook", "book.xlsx", package, {"--list", "@"}, "Sheet1\nNotes\n", 0},
      {"not a zip archive", "book.xlsx", notZip, {"--list", "@"}, "zip: not a valid zip file\n", 1},
      {"any extension", "book.zip", package, {"--list", "@"}, "Sheet1\nNotes\n", 0},
      {"another kind of zip archive", "book.ods",
       buildPackage({{.name = "mimetype", .data = "application/vnd.oasis.opendocument.spreadsheet"},
                     {.name = "content.xml", .data = "<office:document-content/>"}}),
       {"--list", "@"}, "not an Office Open XML package: it has no [Content_Types].xml part\n", 1},
      {"missing file", "book.xlsx", package, {"--list", "@.missing"},
       "open @.missing: no such file or directory\n", 1},
      {"no workbook", "book.xlsx", package, {"--list"}, kUsage, 2},
      {"two workbooks", "book.xlsx", package, {"--list", "@", "@"}, kUsage, 2},
      {"--list is no workbook in the main mode", "book.xlsx", package,
       {"--list", "@", "F1", "Sheet1!A1:E1"}, "open --list: no such file or directory\n", 1},
      {"three workbooks are the main mode's four arguments", "book.xlsx", package,
       {"--list", "@", "@", "@"}, "open --list: no such file or directory\n", 1},
      {"as JSON", "book.xlsx", package, {"--list", "--json", "@"},
       "{\"workbook\":\"@\",\"sheets\":[{\"name\":\"Sheet1\",\"kind\":\"worksheet\",\"groups\":[]},"
       "{\"name\":\"Notes\",\"kind\":\"worksheet\",\"groups\":[]}]}\n",
       0},
      {"as JSON, a failure", "book.xlsx", notZip, {"--list", "--json", "@"},
       "{\"workbook\":\"@\",\"failure\":\"zip: not a valid zip file\"}\n", 1},
      {"as JSON, a missing file", "book.xlsx", package, {"--list", "--json", "@.missing"},
       "{\"workbook\":\"@.missing\",\"failure\":\"open @.missing: no such file or directory\"}\n", 1},
      {"--json without a workbook", "book.xlsx", package, {"--list", "--json"}, kUsage, 2},
      {"--json after the workbook", "book.xlsx", package, {"--list", "@", "--json"}, kUsage, 2},
      {"--json before --list", "book.xlsx", package, {"--json", "--list", "@"}, kUsage, 2},
      {"--json alone", "book.xlsx", package, {"--json", "@"}, kUsage, 2},
      {"--list --json with two workbooks is the main mode", "book.xlsx", package,
       {"--list", "--json", "@", "@"}, "open --list: no such file or directory\n", 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string path = dir.write(c.fileName, c.bytes);
    auto fill = [&](std::string text) {
      for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, path);
      return text;
    };
    std::vector<std::string> arguments;
    for (const auto& a : c.arguments) arguments.push_back(fill(a));
    ToolRun run = runTool(arguments);
    EXPECT_EQ(run.out, fill(c.out));
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(readFile(path), c.bytes);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  }
}

TEST(CommandLine, ListShowsTheSlipsOfARun) {
  TempDir dir;
  std::string path = dir.write("book.xlsx", buildPackage(minimalWorkbook({{"Sheet1", smallDataSheet()}})));
  // A blank after the comma makes a fifth argument: F2 gets an empty range, and exit 0.
  ToolRun run = runTool({path, "Sheet1", "F1,F2", "Sheet1!A1:E1,", "Sheet1!A2:E2"});
  ASSERT_EQ(run.status, 0) << run.out;
  run = runTool({path, "Sheet1", "G1,G2x", "Sheet1!A1:E1,Shet1!A2:E2"});
  ASSERT_EQ(run.status, 0) << run.out;
  ToolRun list = runTool({"--list", path});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.err, "");
  EXPECT_EQ(list.out,
            "Sheet1\n"
            "  group 1: 2 sparklines (line)\n"
            "    F1 <- Sheet1!A1:E1\n"
            "    F2 <- \"\"  # range is empty\n"
            "  group 2: 2 sparklines (line)\n"
            "    G1 <- Sheet1!A1:E1\n"
            "    G2x <- Shet1!A2:E2  # target is not one cell; range names a sheet the workbook lacks\n");
}

// Damage found only at the end of a worksheet that streams through many windows still gives
// its one line, and the file is left as it was.
TEST(CommandLine, DamageAtTheEndOfALargeWorksheetChangesNothing) {
  auto sheetText = [](std::string_view lastReference) {
    std::string rows = "<sheetData>";
    for (int r = 1; r <= 20000; ++r) {
      const std::string reference = r == 20000 ? std::string(lastReference) : "A" + std::to_string(r);
      rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"" + reference + "\"><v>" +
              std::to_string(r * 7919 % 100003) + "</v></c></row>";
    }
    return worksheetXml(rows + "</sheetData>");
  };
  const std::string good = sheetText("A20000");
  ASSERT_GT(good.size(), 3 * kInflateWindow);
  std::string lastByteChanged = good;
  lastByteChanged.back() = ' ';
  std::string compressed;
  auto deflater = DeflateWriter::open(
      [&](std::span<const unsigned char> piece) -> Status {
        compressed.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        return {};
      },
      6);
  ASSERT_TRUE(deflater);
  ASSERT_TRUE(deflater->write(good));
  ASSERT_TRUE(deflater->finish());

  struct Case {
    std::string what;
    std::function<void(PackageEntry&)> damage;
    std::string out;
  } cases[] = {
      {"bad reference in the last row",
       [&](PackageEntry& e) { e.data = sheetText("A0"); },
       "cannot convert cell \"A0\" to coordinates: invalid cell name \"A0\"\n"},
      {"checksum of the last byte",
       [&](PackageEntry& e) {
         e.data = lastByteChanged;
         e.crcOverride = crc32Update(0, good);
       },
       "zip: checksum error\n"},
      {"truncated Deflate data",
       [&](PackageEntry& e) {
         // The compressed stream cut short, written as it is under the Deflate method.
         e.data = compressed.substr(0, compressed.size() - 200);
         e.stored = true;
         e.methodOverride = 8;
         e.declaredSizeOverride = good.size();
         e.crcOverride = crc32Update(0, good);
       },
       "zip: corrupt deflate data\n"},
      {"end tag missing", [&](PackageEntry& e) { e.data = good.substr(0, good.size() - 5); },
       "XML syntax error on line 2: unclosed token\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto entries = minimalWorkbook({{"Sheet1", good}});
    for (auto& e : entries) {
      if (e.name == "xl/worksheets/sheet1.xml") c.damage(e);
    }
    const std::string package = buildPackage(entries);
    TempDir dir;
    std::string path = dir.write("book.xlsx", package);
    ToolRun run = runTool({path, "Sheet1", "B1", "Sheet1!A1:A9"});
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(readFile(path) == package);
  }
}

TEST(CommandLine, ListNeedsNoWriteAccess) {
  TempDir dir;
  const std::string package = buildPackage(minimalWorkbook({{"Sheet1", smallDataSheet()}}));
  std::string path = dir.write("book.xlsx", package);
  ::chmod(path.c_str(), 0444);
  ::chmod(dir.path().c_str(), 0555);
  TempDir toolDir;
  ToolRun run = runProgram(asNobody(toolDir.path(), {"--list", path}));
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(run.out, "Sheet1\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(readFile(path), package);
}

// --list opens the workbook for reading only and makes nothing in its folder, even where it
// could write; the main mode, watched the same way, is seen writing.
TEST(CommandLine, ListNeverOpensTheWorkbookForWriting) {
  TempDir dir;
  const std::string package = buildPackage(minimalWorkbook({{"Sheet1", smallDataSheet()}}));
  std::string path = dir.write("book.xlsx", package);
  ToolRun list;
  auto events = folderEventsDuring(dir.path(), [&] { list = runTool({"--list", path}); });
  EXPECT_EQ(list.out, "Sheet1\n");
  EXPECT_EQ(list.status, 0);
  ASSERT_EQ(events.size(), 1u) << "another name in the folder was touched";
  EXPECT_NE(events["book.xlsx"] & IN_CLOSE_NOWRITE, 0u);
  EXPECT_EQ(events["book.xlsx"] & ~std::uint32_t{IN_OPEN | IN_ACCESS | IN_CLOSE_NOWRITE}, 0u)
      << std::hex << events["book.xlsx"];

  ToolRun add;
  events = folderEventsDuring(dir.path(), [&] { add = runTool({path, "Sheet1", "F1", "Sheet1!A1:E1"}); });
  EXPECT_EQ(add.status, 0) << add.out;
  EXPECT_NE(events["book.xlsx"] & (IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE), 0u);
}

// A shared lock of another reader doesn't hold --list up; the main mode waits for it (and is
// stopped here while it waits, leaving the workbook as it was).
TEST(CommandLine, ListSharesTheLockThatTheMainModeWaitsFor) {
  TempDir dir;
  const std::string package = buildPackage(minimalWorkbook({{"Sheet1", smallDataSheet()}}));
  std::string path = dir.write("book.xlsx", package);
  FileDescriptor reader(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(reader.get(), LOCK_SH), 0);

  // The time limit only keeps a run that blocks from holding up the suite: it then fails.
  ToolRun list = runProgram({"timeout", "60", XS_TOOL_PATH, "--list", path});
  EXPECT_EQ(list.out, "Sheet1\n");
  EXPECT_EQ(list.status, 0);

  ToolRun add = runProgram({"timeout", "1", XS_TOOL_PATH, path, "Sheet1", "F1", "Sheet1!A1:E1"});
  EXPECT_EQ(add.status, 124) << "the main mode did not wait for the reader: " << add.out;
  EXPECT_EQ(readFile(path), package);

  ::flock(reader.get(), LOCK_UN);
  add = runTool({path, "Sheet1", "F1", "Sheet1!A1:E1"});
  EXPECT_EQ(add.status, 0) << add.out;
  EXPECT_NE(readFile(path), package);
}

}  // namespace

}  // namespace xs
