#pragma once
// What a spreadsheet application would refuse or draw empty in one sparkline: its target
// (sqref) must be exactly one cell, its source (f) one row or one column of one sheet.

#include <optional>
#include <string>
#include <string_view>

namespace xs {

// The problem with a target, or nullopt when it is exactly one cell ("H2").
std::optional<std::string> targetProblem(std::string_view target);

// A source range read as far as the checks go.
struct SourceCheck {
  std::optional<std::string> problem;  // nullopt when it is one row or one column of a sheet
  std::string sheet;                   // the sheet it names, unquoted; empty when none
};

// Checks the shape of a source range ("sales!B2:G2", "'My Sheet'!A1:A9"). Whether the sheet
// exists is the caller's question.
SourceCheck checkSourceRange(std::string_view range);

// The text when a range names a sheet the workbook lacks.
std::string missingSheetProblem();

}  // namespace xs
