#pragma once
// The read-only listing of a workbook: its sheets in order and, under each worksheet, every
// sparkline group with its sparklines, each marked with what the file format does not allow
// in it (another application may refuse it, repair it or draw it anyway).
//
// The format, one item a line:
//   NAME                         a worksheet
//   NAME (KIND)                  another kind of sheet: chart sheet, dialog sheet, macro sheet
//     group N: K sparklines (TYPE)
//       TARGET <- RANGE
//       TARGET <- RANGE  # PROBLEM; PROBLEM
// A name, target or range is written as is unless it is empty or holds a blank, a double
// quote, a backslash or a character that does not print: then it is written in double quotes
// with those escaped by a backslash. So a sheet line never begins with a blank, and the first
// " # " after a range starts its problems.

#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "sparkline/group_reader.h"
#include "sparkline/sparkline_check.h"
#include "workbook/sheet_kinds.h"
#include "workbook/run.h"
#include "workbook/workbook.h"

namespace xs {

// A sparkline as the group reader read it (target: sqref, range: f), with its problems.
using ListedSparkline = SparklineText;

struct ListedGroup {
  std::string type;  // line, column or stacked
  std::vector<ListedSparkline> sparklines;
};

struct ListedSheet {
  std::string name;
  SheetKind kind;
  std::vector<ListedGroup> groups;  // a worksheet's groups in the file's order; none otherwise
};

// Fails unless the opened package is an Office Open XML package (it has a content-types
// part): an OpenDocument file or another zip archive would read as a workbook without sheets.
[[nodiscard]] Status checkOfficePackage(const Workbook& workbook);

// The facts of the listing, read from an opened workbook, its failures in the run's order.
[[nodiscard]] Result<std::vector<ListedSheet>> readListing(Run& run, const Workbook& workbook);

// The listing as text, in the format above. A text beyond ASCII needs ICU (to tell what
// prints): failing to load it is the failure.
[[nodiscard]] Result<std::string> listingText(const std::vector<ListedSheet>& sheets);

[[nodiscard]] Result<std::string> listWorkbook(Run& run, const Workbook& workbook);

// Opens the workbook file at path for reading only (openWorkbook's readOnly access: never
// for writing, a shared lock while it is read) and reads its listing.
[[nodiscard]] Result<std::vector<ListedSheet>> readListingFile(Run& run, std::string_view path);

// readListingFile, then the listing as text.
[[nodiscard]] Result<std::string> listWorkbookFile(Run& run, std::string_view path);

}  // namespace xs
