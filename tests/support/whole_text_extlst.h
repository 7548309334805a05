#pragma once
// The reference for the listing's read of a worksheet: the whole text decoded and handed to
// the parser in one call, the content of the root's last extLst child taken from it. The
// listing reads a worksheet streamed instead; tests compare the two.

#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "workbook/workbook.h"

namespace xs {

// The content of the extension list of the worksheet partName (nullopt where it has none), or
// the failure of reading or parsing its whole text.
[[nodiscard]] Result<std::optional<std::string>> wholeTextExtLstContent(const Workbook& workbook,
                                                                        std::string_view partName);

}  // namespace xs
