// xlsx-sparkline: adds one group of sparklines to a worksheet of a workbook and saves the
// workbook in place.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    "  1  failed: one line on standard output says why (on standard error when standard\n"
    "     output itself can't be written), and the workbook is left as it was\n"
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

// The errno of the first write of standard output that failed, or 0.
int gOutputError = 0;

void print(std::string_view text) {
  if (gOutputError != 0) return;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) gOutputError = errno != 0 ? errno : EIO;
}

// Writes out what standard output still buffers and closes it; the errno of the first write,
// flush or close of it that failed, or 0.
int closeOutput() {
  if (std::fflush(stdout) != 0 && gOutputError == 0) gOutputError = errno != 0 ? errno : EIO;
  if (std::ferror(stdout) != 0 && gOutputError == 0) gOutputError = EIO;
  if (std::fclose(stdout) != 0 && gOutputError == 0) gOutputError = errno != 0 ? errno : EIO;
  return gOutputError;
}

// A standard stream the tool was started without gets /dev/null, read only: no file the run
// opens takes its number (a workbook opened as descriptor 1 would receive the printed line),
// and a write to it still fails.
void holdStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", O_RDONLY);
    if (opened != fd && opened != -1) ::close(opened);
  }
}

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
int copyGroups(Run& run, Mode mode, char** argv) {
  auto groups = readTemplateGroups(run, argv[2]);
  if (!groups) return failWith(mode, argv, groups.error());
  // The template's first sheet with groups is the first the copy looks up.
  std::string_view firstSheet;
  if (!groups->sheets.empty()) firstSheet = groups->sheets.front().name;
  auto workbook = openWorkbook(run, argv[3], lookingUp(firstSheet));
  if (!workbook) return failWith(mode, argv, workbook.error());
  auto copied = copyTemplateGroups(run, *workbook, *groups);
  if (!copied) return failWith(mode, argv, copied.error());
  if (*copied > 0) {
    if (auto saved = saveWorkbook(run, *workbook); !saved) return failWith(mode, argv, saved.error());
  } else if (auto checked = run.settle(); !checked) {
    return failWith(mode, argv, checked.error());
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
  // The run's state: its thread budget, and the order of its failures.
  Run state(threadLimit());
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
      auto sheets = readListingFile(state, path);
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
      return copyGroups(state, mode, argv);
    case Mode::kAdd:
      break;
  }

  // The entries' checks go on while the group is added and the new file written; a failure
  // of theirs is reported before any other.
  OpenOptions options = lookingUp(argv[2]);
  options.checks = EntryChecks::kInBackground;
  auto workbook = openWorkbook(state, argv[1], options);
  if (!workbook) return failWith(mode, argv, workbook.error());

  SparklineRequest request;
  request.locations = splitAtCommas(argv[3]);
  request.ranges = splitAtCommas(argv[4]);
  if (auto added = addSparklineGroup(state, *workbook, argv[2], request); !added) {
    return failWith(mode, argv, added.error());
  }
  if (auto saved = saveWorkbook(state, *workbook); !saved) return failWith(mode, argv, saved.error());
  if (auto closed = closeWorkbook(*workbook); !closed) return failWith(mode, argv, closed.error());
  return 0;
}

// Running out of memory unwinds to here: whatever the run had begun is undone on the way
// (a new file removed, the workbook untouched), and it ends like any other failure.
int runToTheEnd(Mode mode, char** argv) {
  try {
    return run(mode, argv);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return failWith(mode, argv, xs::Failure{xs::kOutOfMemory});
}

// Whether the form's answer is what it prints: then output that can't be written is a
// failure, told on standard error, since standard output is what failed. The main form and
// --copy print nothing on success and keep standard error empty.
bool answersByPrinting(Mode mode) {
  return mode == Mode::kHelp || mode == Mode::kVersion || mode == Mode::kList || mode == Mode::kListJson;
}

}  // namespace

int main(int argc, char** argv) {
  holdStandardStreams();
  const Mode mode = modeOf(argc, argv);
  const int status = runToTheEnd(mode, argv);
  if (!answersByPrinting(mode)) return status;
  if (const int error = closeOutput(); error != 0) {
    std::fprintf(stderr, "xlsx-sparkline: write error: %s\n", std::strerror(error));
    return 1;
  }
  return status;
}
