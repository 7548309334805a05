// A run on several threads does what a run on one does: the same status, the same line
// printed and the same bytes written, for the corpus and for workbooks shaped to make every
// part of the run share its work (many entries to check, a sheet inflated ahead of its check,
// millions of Deflate blocks, long blanks and comments), sound and damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/deflate_samples.h"
#include "support/package_builder.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "workbook/open.h"
#include "workbook/worksheet_reader.h"
#include "zip/entry_check.h"

namespace xs {

namespace {

// Rows of ten numbers of no pattern, which compress about threefold.
std::string noisyRows(int count, std::uint32_t seed) {
  std::string out = "<sheetData>";
  for (int r = 1; r <= count; ++r) {
    out += "<row r=\"" + std::to_string(r) + "\">";
    for (char c = 'A'; c <= 'J'; ++c) {
      seed = seed * 1103515245u + 12345u;
      out += "<c r=\"" + std::string(1, c) + std::to_string(r) + "\"><v>" + std::to_string(seed >> 9) + "</v></c>";
    }
    out += "</row>\n";
  }
  return out + "</sheetData>";
}

struct Outcome {
  int status = -1;
  std::string out, err, bytes;
  bool operator==(const Outcome&) const = default;
};

// Adds a group to sheet of a fresh copy of the workbook with at most `threads` threads, in a
// folder of its own, behind the wrapper. The copy's name is the same whatever the threads, so
// that failure texts naming it compare; the folder is left holding nothing else.
Outcome runWith(std::size_t threads, const std::filesystem::path& workbook, const std::string& sheet,
                const std::vector<std::string>& wrapper) {
  TempDir dir;
  const auto copy = dir.path() / ("copy" + workbook.extension().string());
  std::filesystem::copy_file(workbook, copy);
  std::vector<std::string> argv = wrapper;
  for (std::string argument : {std::string("/usr/bin/env"), "XLSX_SPARKLINE_THREADS=" + std::to_string(threads),
                               std::string(XS_TOOL_PATH), copy.string(), sheet, std::string("Z1,Z2"),
                               "'" + sheet + "'!A1:B1,'" + sheet + "'!A2:B2"}) {
    argv.push_back(std::move(argument));
  }
  const ToolRun run = runProgram(argv);
  const auto files = std::distance(std::filesystem::directory_iterator(dir.path()), {});
  EXPECT_EQ(files, 1) << "the run left files behind";
  std::string out = run.out;
  // The folder differs from run to run.
  for (auto at = out.find(dir.path().string()); at != std::string::npos; at = out.find(dir.path().string())) {
    out.replace(at, dir.path().string().size(), "DIR");
  }
  return {run.status, out, run.err, readFile(copy)};
}

void expectTheSameOnAnyThreads(const std::filesystem::path& workbook, const std::string& sheet,
                               const std::vector<std::string>& wrapper = {}) {
  const Outcome one = runWith(1, workbook, sheet, wrapper);
  for (std::size_t threads : {2, 3, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const Outcome several = runWith(threads, workbook, sheet, wrapper);
    EXPECT_EQ(several.status, one.status);
    EXPECT_EQ(several.out, one.out);
    EXPECT_EQ(several.err, one.err);
    EXPECT_TRUE(several.bytes == one.bytes) << "the files differ";
  }
}

TEST(ThreadCount, TheCorpusComesOutTheSame) {
  xs::Run run;
  int tried = 0;
  for (const auto& file : std::filesystem::directory_iterator(XS_TEST_DATA "/corpus")) {
    const std::string extension = file.path().extension().string();
    if (!extension.starts_with(".xl")) continue;
    SCOPED_TRACE(file.path().filename().string());
    // The first sheet where the workbook opens; a made-up one where it doesn't, for the failure.
    std::string sheet = "Sheet1";
    if (auto opened = openWorkbook(run, file.path().string(), readOnlyOpen()); opened && !opened->sheets.empty()) {
      sheet = opened->sheets.front().first;
    }
    expectTheSameOnAnyThreads(file.path(), sheet);
    ++tried;
  }
  EXPECT_GE(tried, 25);
}

// A workbook of many sheets whose entries are checked on several threads, with damage here
// and there; and one large sheet inflated ahead of its check, in the shapes that strain the
// stream.
TEST(ThreadCount, SharedWorkComesOutTheSame) {
  const std::string list = "<extLst><ext uri=\"u\"><x/></ext></extLst>";
  std::vector<std::pair<std::string, std::string>> many;
  for (int i = 1; i <= 16; ++i) many.emplace_back("S" + std::to_string(i), worksheetXml(noisyRows(3000, i)));
  const std::string large = noisyRows(40000, 99);
  std::string withComment = large;
  withComment.insert(withComment.find('\n', large.size() / 2) + 1, "<!--" + std::string(3 << 20, 'c') + "-->");
  std::string badLastRow = large;
  badLastRow.replace(badLastRow.rfind("<c r=\"J"), 7, "<c r=\"0");

  struct Case {
    std::string what;
    std::vector<PackageEntry> entries;
    std::string sheet = "S1";
  };
  std::vector<Case> cases;
  auto add = [&](std::string what, std::vector<std::pair<std::string, std::string>> sheets, auto damage,
                 std::string sheet = "S1") {
    std::vector<PackageEntry> entries = minimalWorkbook(sheets);
    damage(entries);
    cases.push_back({std::move(what), std::move(entries), std::move(sheet)});
  };
  auto sheetEntry = [](std::vector<PackageEntry>& entries, int n) -> PackageEntry& {
    return *std::find_if(entries.begin(), entries.end(), [&](const PackageEntry& e) {
      return e.name == "xl/worksheets/sheet" + std::to_string(n) + ".xml";
    });
  };
  auto none = [](std::vector<PackageEntry>&) {};
  add("many sheets", many, none);
  add("many sheets, a later one loaded", many, none, "S12");
  add("many sheets, two damaged", many, [&](auto& e) {
    sheetEntry(e, 9).crcOverride = 7;
    sheetEntry(e, 13).declaredSizeOverride = sheetEntry(e, 13).data.size() + 1;
  });
  add("many sheets, the last damaged, an early one loaded", many,
      [&](auto& e) { sheetEntry(e, 16).crcOverride = 7; }, "S2");
  add("many sheets, the loaded one and a later one damaged", many, [&](auto& e) {
    sheetEntry(e, 5).crcOverride = 7;
    sheetEntry(e, 3).declaredSizeOverride = 5;
  }, "S5");
  add("a large sheet", {{"S1", worksheetXml(large + list)}}, none);
  add("a large sheet in tiny blocks", {{"S1", worksheetXml(large + list)}},
      [&](auto& e) { sheetEntry(e, 1).deflatedData = deflatedInBlocks(sheetEntry(e, 1).data, 16, BlockEnd::kBlock); });
  add("a large sheet in tiny blocks each ended by a sync flush", {{"S1", worksheetXml(large + list)}},
      [&](auto& e) { sheetEntry(e, 1).deflatedData = deflatedInBlocks(sheetEntry(e, 1).data, 16, BlockEnd::kSyncFlush); });
  add("a large sheet, long blanks before the list", {{"S1", worksheetXml(large + std::string(5 << 20, ' ') + list)}},
      none);
  add("a large sheet, a long comment among the rows", {{"S1", worksheetXml(withComment + list)}}, none);
  add("a large sheet naming a Strict namespace near its end",
      {{"S1", worksheetXml(large + "<extLst><ext uri=\"u\" xmlns:s=\"http://purl.oclc.org/ooxml/spreadsheetml/main\"/>"
                                   "</extLst>")}},
      none);
  add("a large sheet, a bad reference in its last row", {{"S1", worksheetXml(badLastRow)}}, none);
  add("a large sheet, its checksum wrong", {{"S1", worksheetXml(large)}},
      [&](auto& e) { sheetEntry(e, 1).crcOverride = 7; });
  add("a large sheet, its data cut short", {{"S1", worksheetXml(large)}}, [&](auto& e) {
    PackageEntry& sheet = sheetEntry(e, 1);
    sheet.deflatedData = deflatedInBlocks(sheet.data, 1 << 20, BlockEnd::kBlock);
    sheet.deflatedData->resize(sheet.deflatedData->size() / 2);
  });

  // The shapes are large enough for the work to be shared: the many sheets' data is worth
  // several threads, and the large sheet is inflated ahead.
  std::uint64_t manyText = 0;
  for (const auto& [name, text] : many) manyText += text.size();
  ASSERT_GE(manyText / 4, 3 * kCheckBytesPerThread);
  ASSERT_GE(large.size(), StreamBounds::kInflateAheadMinimum);

  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.write("book.xlsx", buildPackage(c.entries));
    expectTheSameOnAnyThreads(path, c.sheet);
  }
}

// On several threads the new file is written while the entries are still checked. Where the
// write fails too (here: the file-size limit), the check's failure is the one reported, as
// on one thread, where the write never begins; without a damaged entry it is the write's.
TEST(ThreadCount, ACheckFailsBeforeTheWrite) {
  std::vector<std::pair<std::string, std::string>> many;
  for (int i = 1; i <= 16; ++i) many.emplace_back("S" + std::to_string(i), worksheetXml(noisyRows(3000, i)));
  std::vector<PackageEntry> sound = minimalWorkbook(many);
  std::vector<PackageEntry> damaged = sound;
  for (PackageEntry& e : damaged) {
    if (e.name == "xl/worksheets/sheet16.xml") e.crcOverride = 7;
  }
  TempDir dir;
  const std::string soundPath = dir.write("sound.xlsx", buildPackage(sound));
  const std::string damagedPath = dir.write("damaged.xlsx", buildPackage(damaged));
  const std::vector<std::string> limit = {"prlimit", "--fsize=" + std::to_string(1 << 20)};
  for (const auto& [path, expected] : {std::pair{damagedPath, std::string("zip: checksum error\n")},
                                       std::pair{soundPath, std::string("write DIR/copy.xlsx: file too large\n")}}) {
    SCOPED_TRACE(path);
    expectTheSameOnAnyThreads(path, "S1", limit);
    EXPECT_EQ(runWith(4, path, "S1", limit).out, expected);
  }
}

// The threads a run of the tool with these arguments starts under XLSX_SPARKLINE_THREADS,
// counted by strace; -1 where it can't be traced here.
int threadsStarted(std::size_t threads, const std::vector<std::string>& arguments) {
  TempDir dir;
  const std::string trace = (dir.path() / "trace").string();
  // (The leak check of a sanitizer build would trace the tool itself at the exit.)
  std::vector<std::string> argv = {"strace", "-f", "-qq", "-o", trace, "-e", "trace=clone,clone3", "env",
                                   "XLSX_SPARKLINE_THREADS=" + std::to_string(threads), "ASAN_OPTIONS=detect_leaks=0",
                                   XS_TOOL_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const ToolRun run = runProgram(argv);
  if (run.err.find("ptrace") != std::string::npos) return -1;
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  int started = 0;
  std::istringstream lines(readFile(trace));
  for (std::string line; std::getline(lines, line);) {
    if (line.find("clone") != std::string::npos && line.find("resumed") == std::string::npos) ++started;
  }
  return started;
}

// XLSX_SPARKLINE_THREADS caps every form: at 1 neither the add nor --list nor --copy starts a
// thread; at 4 the add of a workbook worth sharing starts some, and at most 3 beside its own.
TEST(ThreadCount, TheCapReachesEveryForm) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer's runtime starts threads of its own";
#endif
  if (runProgram({"strace", "-V"}).status != 0) GTEST_SKIP() << "needs strace";
  std::vector<std::pair<std::string, std::string>> many;
  for (int i = 1; i <= 16; ++i) many.emplace_back("S" + std::to_string(i), worksheetXml(noisyRows(3000, i)));
  TempDir dir;
  const std::string package = buildPackage(minimalWorkbook(many));
  const std::string book = dir.write("book.xlsx", package);
  const std::string other = dir.write("other.xlsx", package);
  const std::vector<std::vector<std::string>> forms = {
      {"--list", book}, {"--list", "--json", book}, {"--copy", book, other}, {other, "S1", "Z1", "S1!A1:B1"}};
  for (const auto& form : forms) {
    SCOPED_TRACE(form.front());
    const int started = threadsStarted(1, form);
    if (started < 0) GTEST_SKIP() << "no tracing here";
    EXPECT_EQ(started, 0);
  }
  const int started = threadsStarted(4, {other, "S2", "Z1", "S2!A1:B1"});
  EXPECT_GE(started, 1);
  EXPECT_LE(started, 3);
}

}  // namespace

}  // namespace xs
