#include "sparkline/sparkline_check.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

#include "base/ascii.h"
#include "base/xml_space.h"
#include "text/quote.h"
#include "workbook/cell_reference.h"

namespace xs {

namespace {

struct ProblemInfo {
  ProblemCode code;
  std::string_view name;
  std::string_view text;
};

// Every problem's code, name and text, in ProblemCode's order.
constexpr ProblemInfo kProblems[] = {
    {ProblemCode::kTargetEmpty, "target_empty", "target is empty"},
    {ProblemCode::kTargetOuterBlank, "target_outer_blank", "target begins or ends with a blank"},
    {ProblemCode::kTargetHasDollarSigns, "target_has_dollar_signs", "target is not one cell"},
    {ProblemCode::kTargetNotOneCell, "target_not_one_cell", "target is not one cell"},
    {ProblemCode::kRangeEmpty, "range_empty", "range is empty"},
    {ProblemCode::kRangeOuterBlank, "range_outer_blank", "range begins or ends with a blank"},
    {ProblemCode::kRangeBeginsWithEquals, "range_begins_with_equals", "range begins with ="},
    {ProblemCode::kRangeDeletedCells, "range_deleted_cells", "range refers to deleted cells"},
    {ProblemCode::kRangeNoSheet, "range_no_sheet", "range names no sheet"},
    {ProblemCode::kSheetNameNeedsQuotes, "sheet_name_needs_quotes",
     "the sheet name in the range needs single quotes"},
    {ProblemCode::kRangeInAnotherWorkbook, "range_in_another_workbook",
     "range is in another workbook"},
    {ProblemCode::kRangeNotOnOneSheet, "range_not_on_one_sheet", "range is not on one sheet"},
    {ProblemCode::kRangeNotAReference, "range_not_a_reference", "range is not a cell reference"},
    {ProblemCode::kRangeNotOneRowOrColumn, "range_not_one_row_or_column",
     "range is not one row or one column"},
    {ProblemCode::kRangeSheetMissing, "range_sheet_missing",
     "range names a sheet the workbook lacks"},
};

constexpr bool inCodeOrder() {
  for (std::size_t i = 0; i < std::size(kProblems); ++i) {
    if (kProblems[i].code != static_cast<ProblemCode>(i)) return false;
  }
  return true;
}
static_assert(inCodeOrder(), "kProblems is indexed by ProblemCode");

const ProblemInfo& info(ProblemCode code) { return kProblems[static_cast<std::size_t>(code)]; }

Problem problem(ProblemCode code) { return {code, std::string(info(code).text)}; }

// A problem whose text ends with how to write the value instead.
Problem problemWithFix(ProblemCode code, std::string_view without, std::string_view fixed) {
  return {code, std::string(info(code).text) + " (write it without " + std::string(without) +
                    ": " + quoteUnlessPlain(fixed) + ")"};
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// One end of an area: a column, a row, or both. 0 stands for "not given".
struct Corner {
  std::uint32_t column = 0;
  std::uint32_t row = 0;
};

// Reads [$]letters[$]digits, [$]letters or [$]digits, the whole text; nullopt when it is
// none of these or out of the sheet's bounds. dollars says whether $ may appear.
std::optional<Corner> readCorner(std::string_view text, bool dollars) {
  Corner corner;
  std::size_t i = 0;
  auto skipDollar = [&] {
    if (dollars && i < text.size() && text[i] == '$') ++i;
  };
  skipDollar();
  std::size_t letters = 0;
  while (i < text.size() && isAsciiLetter(text[i]) && letters < 4) {
    corner.column = appendColumnLetter(corner.column, text[i]);
    ++i;
    ++letters;
  }
  if (letters > 0) skipDollar();
  std::size_t digits = 0;
  while (i < text.size() && isDigit(text[i]) && digits < 8) {
    corner.row = corner.row * 10 + static_cast<std::uint32_t>(text[i] - '0');
    ++i;
    ++digits;
  }
  if (i != text.size() || (letters == 0 && digits == 0)) return std::nullopt;
  if (letters > 0 && corner.column > kMaxColumn) return std::nullopt;
  if (digits > 0 && (corner.row == 0 || corner.row > kMaxRow)) return std::nullopt;
  return corner;
}

// Whether a sheet name may stand in a formula without quotes.
bool isBareSheetName(std::string_view name) {
  if (name.empty() || isDigit(name.front())) return false;
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (!(byte >= 0x80 || isAsciiLetter(c) || isDigit(c) || c == '_' || c == '.')) return false;
  }
  return true;
}

bool hasOuterBlank(std::string_view text) {
  return !text.empty() && (isXmlSpace(text.front()) || isXmlSpace(text.back()));
}

// The problem of an area of corners read, or nullopt where it is one row or one column of
// cells, whole columns or whole rows.
std::optional<ProblemCode> areaProblem(const std::optional<Corner>& first,
                                       const std::optional<Corner>& last, bool hasColon) {
  bool cells = first && last && first->column != 0 && first->row != 0 && last->column != 0 &&
               last->row != 0;
  bool columns = first && last && first->row == 0 && last->row == 0 &&
                 hasColon;
  bool rows = first && last && first->column == 0 && last->column == 0 &&
              hasColon;
  if (!cells && !columns && !rows) return ProblemCode::kRangeNotAReference;
  if ((cells && first->row != last->row && first->column != last->column) ||
      (columns && first->column != last->column) || (rows && first->row != last->row)) {
    return ProblemCode::kRangeNotOneRowOrColumn;
  }
  return std::nullopt;
}

// Reads the sheet a range names (unquoted: '' stands for ') and the area after its !, or the
// problem that keeps it from naming one.
std::optional<ProblemCode> splitSheet(std::string_view range, std::string& sheet,
                                      std::string_view& area) {
  if (range.front() == '\'') {
    // 'name' with '' standing for a quote, then !.
    std::size_t i = 1;
    for (;;) {
      if (i >= range.size()) return ProblemCode::kRangeNotAReference;
      if (range[i] == '\'') {
        if (i + 1 < range.size() && range[i + 1] == '\'') {
          sheet += '\'';
          i += 2;
          continue;
        }
        break;
      }
      sheet += range[i++];
    }
    if (i + 1 >= range.size() || range[i + 1] != '!') return ProblemCode::kRangeNotAReference;
    area = range.substr(i + 2);
    return std::nullopt;
  }
  auto bang = range.find('!');
  if (bang == std::string_view::npos) return ProblemCode::kRangeNoSheet;
  sheet = std::string(range.substr(0, bang));
  area = range.substr(bang + 1);
  if (!sheet.empty() && !isBareSheetName(sheet) && sheet.find_first_of("[:") == std::string::npos) {
    return ProblemCode::kSheetNameNeedsQuotes;
  }
  return std::nullopt;
}

// The form of a range without a leading =: the problem, if any, and the sheet it names as
// far as it was read.
std::optional<ProblemCode> rangeFormProblem(std::string_view range, std::string& sheet) {
  if (range.find("#REF!") != std::string_view::npos) {
    // What an application writes where the cells a range named were deleted.
    return ProblemCode::kRangeDeletedCells;
  }
  std::string_view area;
  if (auto problem = splitSheet(range, sheet, area)) return problem;
  if (sheet.find('[') != std::string::npos) return ProblemCode::kRangeInAnotherWorkbook;
  if (sheet.find(':') != std::string::npos) return ProblemCode::kRangeNotOnOneSheet;
  if (sheet.empty()) return ProblemCode::kRangeNoSheet;

  auto colon = area.find(':');
  auto first = readCorner(area.substr(0, colon), true);
  std::optional<Corner> last = first;
  if (colon != std::string_view::npos) last = readCorner(area.substr(colon + 1), true);
  return areaProblem(first, last, colon != std::string_view::npos);
}

// A corner as the reference key writes it: column and row numbers, 0 where not given.
void appendCorner(std::string& key, const Corner& corner) {
  key += std::to_string(corner.column);
  key += ',';
  key += std::to_string(corner.row);
}

}  // namespace

std::optional<std::string> cellKey(std::string_view target) {
  auto corner = readCorner(target, true);
  if (!corner || corner->column == 0 || corner->row == 0) return std::nullopt;
  std::string key;
  appendCorner(key, *corner);
  return key;
}

std::optional<ReferenceParts> referenceParts(std::string_view range) {
  if (range.empty() || range.find("#REF!") != std::string_view::npos) return std::nullopt;
  ReferenceParts parts;
  std::string_view area;
  if (splitSheet(range, parts.sheet, area)) return std::nullopt;
  if (parts.sheet.empty() || parts.sheet.find_first_of("[:") != std::string::npos) return std::nullopt;
  auto colon = area.find(':');
  auto first = readCorner(area.substr(0, colon), true);
  std::optional<Corner> last = first;
  if (colon != std::string_view::npos) last = readCorner(area.substr(colon + 1), true);
  if (!first || !last) return std::nullopt;
  appendCorner(parts.area, *first);
  if (colon != std::string_view::npos) {
    parts.area += ':';
    appendCorner(parts.area, *last);
  }
  return parts;
}

std::string_view problemCodeName(ProblemCode code) { return info(code).name; }

std::optional<Problem> targetProblem(std::string_view target) {
  if (target.empty()) return problem(ProblemCode::kTargetEmpty);
  if (hasOuterBlank(target)) return problem(ProblemCode::kTargetOuterBlank);
  auto corner = readCorner(target, false);
  if (corner && corner->column != 0 && corner->row != 0) return std::nullopt;
  // A sqref holds references without $: $K$3 is one cell, written as a formula writes it.
  auto absolute = readCorner(target, true);
  if (absolute && absolute->column != 0 && absolute->row != 0) {
    std::string fixed;
    for (char c : target) {
      if (c != '$') fixed += c;
    }
    return problemWithFix(ProblemCode::kTargetHasDollarSigns, "$", fixed);
  }
  return problem(ProblemCode::kTargetNotOneCell);
}

Problem missingSheetProblem() { return problem(ProblemCode::kRangeSheetMissing); }

SourceCheck checkSourceRange(std::string_view range) {
  SourceCheck check;
  if (range.empty()) {
    check.problems.push_back(problem(ProblemCode::kRangeEmpty));
    return check;
  }
  if (hasOuterBlank(range)) {
    check.problems.push_back(problem(ProblemCode::kRangeOuterBlank));
    return check;
  }
  // A formula is written with a leading =, a sparkline's f without it: the rest is checked as
  // a range of its own, and is the fix when it has no fault of its own.
  std::string_view rest = range;
  bool equals = range.front() == '=';
  if (equals) rest.remove_prefix(1);
  std::string sheet;
  std::optional<ProblemCode> formProblem =
      rest.empty() ? std::optional(ProblemCode::kRangeNotAReference) : rangeFormProblem(rest, sheet);
  if (equals) {
    check.problems.push_back(formProblem ? problem(ProblemCode::kRangeBeginsWithEquals)
                                         : problemWithFix(ProblemCode::kRangeBeginsWithEquals,
                                                          "=", rest));
  }
  if (formProblem) {
    check.problems.push_back(problem(*formProblem));
  } else {
    check.sheet = std::move(sheet);
  }
  return check;
}

}  // namespace xs
