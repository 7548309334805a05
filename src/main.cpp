// xlsx-sparkline: adds one group of sparklines to a worksheet of a workbook and saves the
// workbook in place.

#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "sparkline/add_group.h"
#include "sparkline/copy_groups.h"
#include "sparkline/list.h"
#include "sparkline/list_json.h"
#include "sparkline/request.h"
#include "workbook/open.h"
#include "workbook/save.h"

namespace {

using namespace xs;

constexpr std::string_view kUsageText =
    "usage: xlsx-sparkline WORKBOOK SHEET TARGET-CELLS SOURCE-RANGES\n"
    "       xlsx-sparkline --list [--json] WORKBOOK\n"
    "       xlsx-sparkline --copy TEMPLATE WORKBOOK\n"
    "Try 'xlsx-sparkline --help' for more information.\n";

constexpr std::string_view kHelpText =
    "usage: xlsx-sparkline WORKBOOK SHEET TARGET-CELLS SOURCE-RANGES\n"
    "       xlsx-sparkline --list [--json] WORKBOOK\n"
    "       xlsx-sparkline --copy TEMPLATE WORKBOOK\n"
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
    "                   TARGET <- RANGE, marking what the file format does not allow (another\n"
    "                   application may refuse it, repair it or draw it anyway); reads only,\n"
    "                   never writes; one workbook a run (loop for many: see the examples)\n"
    "  --list --json WORKBOOK\n"
    "                   the same as one JSON document on one line, each problem with a stable\n"
    "                   code; a failure is one line of JSON too: {\"workbook\":...,\"failure\":...}\n"
    "  --copy TEMPLATE WORKBOOK\n"
    "                   put back the sparklines another program dropped: every group that a\n"
    "                   worksheet of TEMPLATE holds and the worksheet of the same name in\n"
    "                   WORKBOOK lacks is copied there with its look, in one save of\n"
    "                   WORKBOOK; TEMPLATE is only read; when nothing is missing, WORKBOOK is\n"
    "                   not written\n"
    "  -h, --help       print this help and exit\n"
    "  --version        print the version and the licence and exit\n"
    "\n"
    "examples:\n"
    "  xlsx-sparkline book.xlsx Sheet1 F1,F2 'Sheet1!A1:E1,Sheet1!A2:E2'\n"
    "  xlsx-sparkline book.xlsx 'My Sheet' G2 \"'My Sheet'\"'!A2:F2'\n"
    "  xlsx-sparkline --list book.xlsx\n"
    "  for f in *.xlsx; do xlsx-sparkline --list \"$f\"; done\n"
    "  xlsx-sparkline --list --json book.xlsx | jq .\n"
    "  xlsx-sparkline --copy template.xlsx report.xlsx\n"
    "\n"
    "exit status:\n"
    "  0  done (nothing printed; with --list, the listing printed)\n"
    "  1  failed: one line on standard output says why, and the workbook is left as it was\n"
    "  2  wrong arguments: the usage is printed\n"
    "\n"
    "Limits, pitfalls and troubleshooting: man xlsx-sparkline\n";

constexpr std::string_view kVersionText =
    "xlsx-sparkline " XS_VERSION "\n"
    "Build: " XS_BUILD "\n"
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

// What the command line asks for. With four arguments or more it is always the main mode,
// whatever they are: the first is then the workbook.
enum class Mode { kHelp, kVersion, kList, kListJson, kCopy, kAdd, kUsage };

Mode modeOf(int argc, char** argv) {
  if (argc >= 5) return Mode::kAdd;
  std::string_view first = argc >= 2 ? argv[1] : "";
  if (argc == 2 && (first == "--help" || first == "-h")) return Mode::kHelp;
  if (argc == 2 && first == "--version") return Mode::kVersion;
  if (argc == 3 && first == "--list" && std::string_view(argv[2]) != "--json") return Mode::kList;
  if (argc == 4 && first == "--list" && std::string_view(argv[2]) == "--json") return Mode::kListJson;
  if (argc == 4 && first == "--copy") return Mode::kCopy;
  return Mode::kUsage;
}

// Prints a failure as its one line: JSON where the output is JSON, else the text.
int failWith(Mode mode, char** argv, const Failure& failure) {
  if (mode == Mode::kListJson) {
    print(listingFailureJson(argv[3], failure));
  } else {
    print(failure.text);
    print("\n");
  }
  return 1;
}

// Copies the template's groups that the workbook lacks, and saves it only when there were any.
int copyGroups(Mode mode, char** argv) {
  auto groups = readTemplateGroups(argv[2]);
  if (!groups) return failWith(mode, argv, groups.error());
  // The template's first sheet with groups is the first the copy looks up.
  std::string_view firstSheet;
  if (!groups->sheets.empty()) firstSheet = groups->sheets.front().name;
  auto workbook = openWorkbook(argv[3], firstSheet);
  if (!workbook) return failWith(mode, argv, workbook.error());
  auto copied = copyTemplateGroups(*workbook, *groups);
  if (!copied) return failWith(mode, argv, copied.error());
  if (*copied > 0) {
    if (auto saved = saveWorkbook(*workbook); !saved) return failWith(mode, argv, saved.error());
  }
  if (auto closed = closeWorkbook(*workbook); !closed) return failWith(mode, argv, closed.error());
  return 0;
}

// The most threads a run uses: XLSX_SPARKLINE_THREADS where it holds a positive number (for
// tests and measurements: the result is the same with any), else every core the process may
// use (0).
std::size_t threadLimit() {
  const char* value = std::getenv("XLSX_SPARKLINE_THREADS");
  if (value == nullptr) return 0;
  const std::string_view text(value);
  std::size_t limit = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), limit);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return limit;
}

int run(Mode mode, char** argv) {
  switch (mode) {
    case Mode::kHelp:
      print(kHelpText);
      return 0;
    case Mode::kVersion:
      print(kVersionText);
      return 0;
    case Mode::kUsage:
      print(kUsageText);
      return 2;
    case Mode::kList:
    case Mode::kListJson: {
      // Reads only: the workbook is opened for reading, listed, never saved.
      const char* path = argv[mode == Mode::kList ? 2 : 3];
      auto sheets = readListingFile(path);
      if (!sheets) return failWith(mode, argv, sheets.error());
      if (mode == Mode::kListJson) {
        print(listingJson(path, *sheets));
        return 0;
      }
      auto text = listingText(*sheets);
      if (!text) return failWith(mode, argv, text.error());
      print(*text);
      return 0;
    }
    case Mode::kCopy:
      return copyGroups(mode, argv);
    case Mode::kAdd:
      break;
  }

  // The entries' checks go on while the group is added and the new file written; a failure
  // of theirs is reported before any other.
  auto workbook = openWorkbook(argv[1], argv[2], FileAccess::kReadWrite, threadLimit(), EntryChecks::kInBackground);
  if (!workbook) return failWith(mode, argv, workbook.error());

  SparklineRequest request;
  request.locations = splitAtCommas(argv[3]);
  request.ranges = splitAtCommas(argv[4]);
  if (auto added = addSparklineGroup(*workbook, argv[2], request); !added) {
    if (auto checked = awaitEntryChecks(*workbook); !checked) return failWith(mode, argv, checked.error());
    return failWith(mode, argv, added.error());
  }
  if (auto saved = saveWorkbook(*workbook); !saved) return failWith(mode, argv, saved.error());
  if (auto closed = closeWorkbook(*workbook); !closed) return failWith(mode, argv, closed.error());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Running out of memory unwinds to here: whatever the run had begun is undone on the way
  // (a new file removed, the workbook untouched), and it ends like any other failure.
  const Mode mode = modeOf(argc, argv);
  try {
    return run(mode, argv);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return failWith(mode, argv, xs::Failure{xs::kOutOfMemory});
}
