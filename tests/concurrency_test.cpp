// Runs of the tool at the same time on one workbook take turns: each adds its group to what
// the runs before it saved, and none is lost.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/package_builder.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "workbook/find.h"
#include "workbook/open.h"

namespace xs {

namespace {

// The target cells of the worksheet's sparkline groups, in order.
std::vector<std::string> groupTargets(const std::string& path) {
  // Failed expectations are recorded and an empty list returned, so the caller's comparison fails
  // too instead of a missing workbook or sheet being dereferenced.
  xs::Run run;
  auto workbook = openWorkbook(run, path);
  EXPECT_TRUE(workbook);
  if (!workbook) return {};
  auto sheet = findWorksheet(run, *workbook, "Sheet1");
  EXPECT_TRUE(sheet);
  if (!sheet || !(*sheet)->extLstContent) return {};
  const std::string& list = *(*sheet)->extLstContent;
  std::vector<std::string> targets;
  for (auto at = list.find("<xm:sqref>"); at != std::string::npos;
       at = list.find("<xm:sqref>", at + 1)) {
    // Takes the text between the tag and the next '<', so "<xm:sqref>G1</xm:sqref>" gives "G1".
    auto begin = at + std::string_view("<xm:sqref>").size();
    targets.push_back(list.substr(begin, list.find('<', begin) - begin));
  }
  return targets;
}

// Starts many runs on one file, each with its own target cell, and afterwards expects every target
// in the saved sheet. A run that overwrote another's save would leave a target missing.
TEST(Concurrency, EveryRunKeepsItsGroup) {
  std::string rows;
  for (int r = 1; r <= 2000; ++r) {
    rows += "<row r=\"" + std::to_string(r) + "\">";
    for (char c = 'A'; c <= 'E'; ++c) {
      rows += "<c r=\"" + std::string(1, c) + std::to_string(r) + "\"><v>" +
              std::to_string(r * (c - 'A' + 3) % 97) + "</v></c>";
    }
    rows += "</row>";
  }
  const std::string package =
      buildPackage(minimalWorkbook({{"Sheet1", worksheetXml("<sheetData>" + rows + "</sheetData>")}}));
  for (int runs : {8, 32}) {
    SCOPED_TRACE(std::to_string(runs) + " runs");
    TempDir dir;
    std::string path = dir.write("book.xlsx", package);
    // Sized before any thread starts, so each thread writes its own element without a lock and
    // nothing is reallocated.
    std::vector<ToolRun> results(static_cast<std::size_t>(runs));
    std::vector<std::thread> threads;
    for (int i = 0; i < runs; ++i) {
      // i is captured by value because the loop changes it while threads are running.
      threads.emplace_back([&, i] {
        std::string row = std::to_string(i + 1);
        results[static_cast<std::size_t>(i)] =
            runTool({path, "Sheet1", "G" + row, "Sheet1!A" + row + ":E" + row});
      });
    }
    // The results and the workbook may be read only after all runs have ended.
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < runs; ++i) {
      const ToolRun& run = results[static_cast<std::size_t>(i)];
      EXPECT_EQ(run.status, 0) << "run " << i << ": " << run.out << run.err;
      EXPECT_EQ(run.out, "");
    }
    std::vector<std::string> targets = groupTargets(path);
    // The order of the groups depends on which run came first, so both lists are sorted, as text:
    // G1, G10, G2.
    std::sort(targets.begin(), targets.end());
    std::vector<std::string> expected;
    for (int i = 1; i <= runs; ++i) expected.push_back("G" + std::to_string(i));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(targets, expected);
    // Only the workbook itself may remain in the directory, with no extra file left by a run.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  }
}

}  // namespace

}  // namespace xs
