#pragma once
// Sheet names compared as a spreadsheet application compares them.

#include <string_view>

#include "base/failure.h"

namespace xs {

// Whether a and b name the same sheet: equal under Unicode simple case folding, code point by
// code point (so sheet1 names Sheet1). An invalid UTF-8 byte matches only the same byte.
// Names beyond ASCII need ICU: a failure only when it can't be loaded.
[[nodiscard]] Result<bool> sameSheetName(std::string_view a, std::string_view b);

}  // namespace xs
