#pragma once
// The package's content-types part ([Content_Types].xml): read, looked up by part name, and
// written anew by the save.

#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "workbook/content_type_entries.h"
#include "workbook/workbook.h"

namespace xs {

// Parses a content-types text; malformed XML fails with the XML reader's message.
[[nodiscard]] Result<ContentTypes> parseContentTypes(std::string_view text);

// The package's content-types part, read and parsed (an absent part has no entries), or the
// failure of that. Read at the first call and kept in the workbook: the lookup of a sheet's
// kind and the save both need it, and the part doesn't change while the workbook is open.
[[nodiscard]] const Result<ContentTypes>& readContentTypes(const Workbook& workbook);

// The content type the package gives the part partName (without a leading "/"): its
// Override's, else the Default's for its extension, part names and extensions compared
// ignoring ASCII case as the package format compares them; nullopt where neither names it.
[[nodiscard]] std::optional<std::string_view> contentTypeOf(const ContentTypes& types,
                                                            std::string_view partName);

// Writes the content-types part anew: every Override for /xl/workbook.xml gets
// workbookContentType, a Default for the extension bin is appended after the existing
// Defaults when there is none (Defaults, then Overrides, each in its order).
[[nodiscard]] std::string rewriteContentTypes(const ContentTypes& types,
                                              std::string_view workbookContentType);
// The same from the part's text; malformed XML fails with the XML reader's message.
[[nodiscard]] Result<std::string> rewriteContentTypes(std::string_view text,
                                                      std::string_view workbookContentType);

}  // namespace xs
