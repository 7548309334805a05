#pragma once
// Part names, namespace names and relationship types of ECMA-376 that the package code reads
// and writes.

#include <string_view>

namespace xs {

// The content-types part, as its name is written in the archive (matched ignoring case).
inline constexpr std::string_view kContentTypesPart = "[Content_Types].xml";

inline constexpr std::string_view kSpreadsheetMainNamespace =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view kRelationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view kOfficeDocumentRelationship =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr std::string_view kContentTypesNamespace =
    "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr std::string_view kMarkupCompatibilityNamespace =
    "http://schemas.openxmlformats.org/markup-compatibility/2006";

}  // namespace xs
