#pragma once
// The workbook layer's fixed failure texts (those that name a sheet, a cell or a limit are
// made where they are found).

namespace xs::workbook_failures {

inline constexpr char kBlankSheetName[] = "the sheet name can not be blank";
inline constexpr char kQuoteAtSheetNameEdge[] =
    "the first or last character of the sheet name can not be a single quote";
inline constexpr char kSheetNameCharacter[] = "the sheet can not contain any of the characters :\\/?*[or]";
inline constexpr char kRowNumberLimit[] = "row number exceeds maximum limit";

}  // namespace xs::workbook_failures
