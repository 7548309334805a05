#pragma once
// The read-only listing of a workbook: its sheets in order and, under each worksheet, every
// sparkline group with its sparklines, each marked with what a spreadsheet application would
// refuse or draw empty.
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

#include "base/failure.h"
#include "workbook/workbook.h"

namespace xs {

[[nodiscard]] Result<std::string> listWorkbook(const Workbook& workbook);

// Opens the workbook file at path for reading only (openWorkbook's readOnly access: never
// for writing, a shared lock while it is read) and lists it.
[[nodiscard]] Result<std::string> listWorkbookFile(std::string_view path);

}  // namespace xs
