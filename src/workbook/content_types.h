#pragma once
// The package's content-types part ([Content_Types].xml, ECMA-376 Part 2) as the save
// writes it.

#include <string>
#include <string_view>

#include "base/failure.h"

namespace xs {

// Rewrites the content-types part: every Override for /xl/workbook.xml gets
// workbookContentType, a Default for the extension bin is appended after the existing
// Defaults when there is none, and the part is written anew (Defaults, then Overrides, each
// in its order). Malformed XML fails with the XML reader's message.
[[nodiscard]] Result<std::string> rewriteContentTypes(std::string_view text,
                                                      std::string_view workbookContentType);

}  // namespace xs
