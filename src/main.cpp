// xlsx-sparkline: adds one group of sparklines to a worksheet of a workbook and saves the
// workbook in place.

#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sparkline/add_group.h"
#include "sparkline/list.h"
#include "workbook/open.h"
#include "workbook/save.h"

namespace {

using namespace xs;

constexpr std::string_view kUsage =
    "usage: xlsx-sparkline WORKBOOK SHEET TARGET-CELLS SOURCE-RANGES\n"
    "       xlsx-sparkline --list WORKBOOK\n"
    "Try 'xlsx-sparkline --help' for more information.\n";

constexpr std::string_view kHelp =
    "usage: xlsx-sparkline WORKBOOK SHEET TARGET-CELLS SOURCE-RANGES\n"
    "       xlsx-sparkline --list WORKBOOK\n"
    "\n"
    "Adds one group of line sparklines to the worksheet SHEET of the workbook WORKBOOK\n"
    "(.xlsx, .xlsm, .xltx, .xltm, .xlam) and saves the workbook in place. TARGET-CELLS and\n"
    "SOURCE-RANGES are comma-separated lists of the same length, without blanks: the i-th\n"
    "target cell gets a sparkline of the i-th source range.\n"
    "\n"
    "SHEET is the sheet's name as it is, without quotes inside it. A source range names its\n"
    "sheet, in single quotes when the name holds a blank or punctuation: 'My Sheet'!A1:E1.\n"
    "Targets and ranges are written as given, unchecked: look at the result with --list.\n"
    "\n"
    "In the shell, put every argument that holds ! or a blank in single quotes: in an\n"
    "interactive bash, ! starts a history expansion even inside double quotes.\n"
    "\n"
    "options:\n"
    "  --list WORKBOOK  print the sheets and, under each worksheet, its sparkline groups as\n"
    "                   TARGET <- RANGE, marking what a spreadsheet application would refuse\n"
    "                   or draw empty; reads only, never writes\n"
    "  -h, --help       print this help and exit\n"
    "  --version        print the version and the licence and exit\n"
    "\n"
    "examples:\n"
    "  xlsx-sparkline book.xlsx Sheet1 F1,F2 'Sheet1!A1:E1,Sheet1!A2:E2'\n"
    "  xlsx-sparkline book.xlsx 'My Sheet' G2 \"'My Sheet'\"'!A2:F2'\n"
    "  xlsx-sparkline --list book.xlsx\n"
    "\n"
    "exit status:\n"
    "  0  done (nothing printed; with --list, the listing printed)\n"
    "  1  failed: one line on standard output says why, and the workbook is left as it was\n"
    "  2  wrong arguments: the usage is printed\n"
    "\n"
    "Limits, pitfalls and troubleshooting: man xlsx-sparkline\n";

constexpr std::string_view kVersion =
    "xlsx-sparkline " XS_VERSION "\n"
    "Copyright (c) 2026 the xlsx-sparkline developers\n"
    "License: MIT (see the file LICENSE). There is NO WARRANTY, to the extent permitted by law.\n";

std::vector<std::string> splitAtCommas(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) {
      pieces.emplace_back(text.substr(start));
      return pieces;
    }
    pieces.emplace_back(text.substr(start, comma - start));
    start = comma + 1;
  }
}

void print(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

int failWith(const Failure& failure) {
  print(failure.text);
  print("\n");
  return 1;
}

int run(int argc, char** argv) {
  if (argc == 2) {
    std::string_view option = argv[1];
    if (option == "--help" || option == "-h") {
      print(kHelp);
      return 0;
    }
    if (option == "--version") {
      print(kVersion);
      return 0;
    }
  }
  if (argc == 3 && std::string_view(argv[1]) == "--list") {
    // Reads only: the workbook is opened for reading, listed, never saved.
    auto listing = listWorkbookFile(argv[2]);
    if (!listing) return failWith(listing.error());
    print(*listing);
    return 0;
  }
  if (argc < 5) {
    print(kUsage);
    return 2;
  }

  auto workbook = openWorkbook(argv[1], argv[2]);
  if (!workbook) return failWith(workbook.error());

  SparklineRequest request;
  request.locations = splitAtCommas(argv[3]);
  request.ranges = splitAtCommas(argv[4]);
  if (auto added = addSparklineGroup(*workbook, argv[2], request); !added) {
    return failWith(added.error());
  }
  if (auto saved = saveWorkbook(*workbook); !saved) return failWith(saved.error());
  if (auto closed = closeWorkbook(*workbook); !closed) return failWith(closed.error());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Running out of memory unwinds to here: whatever the run had begun is undone on the way
  // (a new file removed, the workbook untouched), and it ends like any other failure.
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return failWith(xs::Failure{"out of memory"});
}
