#pragma once
// Sheet names as a spreadsheet application accepts and compares them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "workbook/workbook.h"

namespace xs {

// Whether name may name a sheet: not blank, at most 31 characters (code points), no single
// quote first or last, none of : \ / ? * [ ]. The failure text says which rule it breaks.
[[nodiscard]] Status checkSheetName(std::string_view name);

// Whether a and b name the same sheet: equal under Unicode simple case folding, code point by
// code point (so sheet1 names Sheet1). An invalid UTF-8 byte matches only the same byte.
// Names beyond ASCII need ICU: a failure only when it can't be loaded.
[[nodiscard]] Result<bool> sameSheetName(std::string_view a, std::string_view b);

// A key of the name: two names have the same key exactly where sameSheetName finds them the
// same, so that names can be compared through a hash. Needs ICU as sameSheetName does.
[[nodiscard]] Result<std::string> sheetNameKey(std::string_view name);

// The position in workbook.sheets of the sheet named name (compared by sameSheetName), or
// nullopt: finding a sheet without loading it. A failure only when the comparison needs ICU
// and it can't be loaded.
[[nodiscard]] Result<std::optional<std::size_t>> sheetIndexOf(const Workbook& workbook, std::string_view name);

}  // namespace xs
