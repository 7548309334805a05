#pragma once
// Reading a part of the package for parsing.

#include <string>
#include <string_view>

#include "base/failure.h"
#include "workbook/workbook.h"
#include "xml/xml.h"

namespace xs {

// The part's text ready for parsing: decompressed, decoded to UTF-8, with the Strict
// namespace names replaced by their Transitional counterparts. An absent part reads as an
// empty text.
[[nodiscard]] Result<std::string> readPartText(const Workbook& workbook, std::string_view partName);

// Parses a part's text; an empty text is an empty document, no failure.
[[nodiscard]] Status parsePartText(std::string_view text, XmlHandler& handler);

// Reads and parses a part whose content the tool only needs to be well formed.
[[nodiscard]] Status checkPart(const Workbook& workbook, std::string_view partName);

}  // namespace xs
