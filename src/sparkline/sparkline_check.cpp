#include "sparkline/sparkline_check.h"

#include <cstdint>

namespace xs {

namespace {

constexpr std::string_view kNotAReference = "range is not a cell reference";
constexpr std::string_view kNoSheet = "range names no sheet";

constexpr std::uint32_t kMaxColumn = 16384;  // XFD
constexpr std::uint32_t kMaxRow = 1048576;

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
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
  while (i < text.size() && isLetter(text[i]) && letters < 4) {
    corner.column = corner.column * 26 + static_cast<std::uint32_t>((text[i] | 0x20) - 'a' + 1);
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
    if (!(byte >= 0x80 || isLetter(c) || isDigit(c) || c == '_' || c == '.')) return false;
  }
  return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool hasOuterBlank(std::string_view text) {
  return !text.empty() && (isBlank(text.front()) || isBlank(text.back()));
}

}  // namespace

std::optional<std::string> targetProblem(std::string_view target) {
  if (target.empty()) return "target is empty";
  if (hasOuterBlank(target)) return "target begins or ends with a blank";
  auto corner = readCorner(target, false);
  if (!corner || corner->column == 0 || corner->row == 0) return "target is not one cell";
  return std::nullopt;
}

std::string missingSheetProblem() {
  return "range names a sheet the workbook lacks";
}

SourceCheck checkSourceRange(std::string_view range) {
  SourceCheck check;
  if (range.empty()) {
    check.problem = "range is empty";
    return check;
  }
  if (hasOuterBlank(range)) {
    check.problem = "range begins or ends with a blank";
    return check;
  }
  if (range.find("#REF!") != std::string_view::npos) {
    // What an application writes where the cells a range named were deleted.
    check.problem = "range refers to deleted cells";
    return check;
  }
  std::string_view area;
  if (range.front() == '\'') {
    // 'name' with '' standing for a quote, then !.
    std::size_t i = 1;
    for (;;) {
      if (i >= range.size()) {
        check.problem = std::string(kNotAReference);
        return check;
      }
      if (range[i] == '\'') {
        if (i + 1 < range.size() && range[i + 1] == '\'') {
          check.sheet += '\'';
          i += 2;
          continue;
        }
        break;
      }
      check.sheet += range[i++];
    }
    if (i + 1 >= range.size() || range[i + 1] != '!') {
      check.problem = std::string(kNotAReference);
      return check;
    }
    area = range.substr(i + 2);
  } else {
    auto bang = range.find('!');
    if (bang == std::string_view::npos) {
      check.problem = std::string(kNoSheet);
      return check;
    }
    check.sheet = std::string(range.substr(0, bang));
    area = range.substr(bang + 1);
    if (!check.sheet.empty() && !isBareSheetName(check.sheet) &&
        check.sheet.find_first_of("[:") == std::string::npos) {
      check.problem = "the sheet name in the range needs single quotes";
      return check;
    }
  }
  if (check.sheet.find('[') != std::string::npos) {
    check.problem = "range is in another workbook";
    return check;
  }
  if (check.sheet.find(':') != std::string::npos) {
    check.problem = "range is not on one sheet";
    return check;
  }
  if (check.sheet.empty()) {
    check.problem = std::string(kNoSheet);
    return check;
  }

  auto colon = area.find(':');
  auto first = readCorner(area.substr(0, colon), true);
  std::optional<Corner> last = first;
  if (colon != std::string_view::npos) last = readCorner(area.substr(colon + 1), true);
  bool cells = first && last && first->column != 0 && first->row != 0 && last->column != 0 &&
               last->row != 0;
  bool columns = first && last && first->row == 0 && last->row == 0 &&
                 colon != std::string_view::npos;
  bool rows = first && last && first->column == 0 && last->column == 0 &&
              colon != std::string_view::npos;
  if (!cells && !columns && !rows) {
    check.problem = std::string(kNotAReference);
  } else if ((cells && first->row != last->row && first->column != last->column) ||
             (columns && first->column != last->column) || (rows && first->row != last->row)) {
    check.problem = "range is not one row or one column";
  }
  return check;
}

}  // namespace xs
