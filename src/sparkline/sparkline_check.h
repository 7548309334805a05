#pragma once
// What the file format does not allow in one sparkline: its target (sqref) must be exactly
// one cell reference without $, its source (f) a reference without a leading = to one row or
// one column of one sheet of the workbook. Another application may refuse such a sparkline,
// repair it or draw it anyway; --list marks it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xs {

enum class ProblemCode {
  kTargetEmpty,
  kTargetOuterBlank,
  kTargetHasDollarSigns,
  kTargetNotOneCell,
  kRangeEmpty,
  kRangeOuterBlank,
  kRangeBeginsWithEquals,
  kRangeDeletedCells,
  kRangeNoSheet,
  kSheetNameNeedsQuotes,
  kRangeInAnotherWorkbook,
  kRangeNotOnOneSheet,
  kRangeNotAReference,
  kRangeNotOneRowOrColumn,
  kRangeSheetMissing,
};

// The code as scripts read it: a stable snake_case identifier ("target_not_one_cell").
std::string_view problemCodeName(ProblemCode code);

// One problem: its code and the text --list prints, which for some codes ends with the fix in
// parentheses ("target is not one cell (write it without $: K3)").
struct Problem {
  ProblemCode code;
  std::string text;
  bool operator==(const Problem&) const = default;
};

// The problem with a target, or nullopt when it is exactly one cell ("H2").
std::optional<Problem> targetProblem(std::string_view target);

// A source range read as far as the checks go.
struct SourceCheck {
  std::vector<Problem> problems;     // empty when it is one row or one column of a sheet
  std::optional<std::string> sheet;  // the sheet it names, unquoted, when its form is sound
};

// Checks the form of a source range ("sales!B2:G2", "'My Sheet'!A1:A9"). A range behind a
// leading = is checked as well, so its sheet is known when the = is its one fault. Whether
// the sheet exists is the caller's question.
SourceCheck checkSourceRange(std::string_view range);

// What a target refers to, $ and letter case set aside: one cell's key, the same for K3, k3
// and $K$3; nullopt where it is not one cell.
std::optional<std::string> cellKey(std::string_view target);

// What a range refers to: the sheet it names (quotes taken off, '' read as ') and its area's
// key, $ and letter case set aside; nullopt where it doesn't read as a reference to one sheet.
struct ReferenceParts {
  std::string sheet;
  std::string area;
};
std::optional<ReferenceParts> referenceParts(std::string_view range);

// The problem of a range that names a sheet the workbook lacks.
Problem missingSheetProblem();

}  // namespace xs
