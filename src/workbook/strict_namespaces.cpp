/*
 * Rewrites Strict namespace names as Transitional ones in one pass from left to right. The search
 * stops at each occurrence of the common root and compares the text there with a table of
 * prefixes. A hit appends the unchanged text since the last hit, then the replacement; a miss adds
 * nothing, and its bytes go out with the next stretch copied. The caller's string is assigned only
 * at the end, if something was replaced.
 */
#include "workbook/strict_namespaces.h"

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

namespace xs {

namespace {

constexpr std::string_view kStrictRoot = "http://purl.oclc.org/ooxml/";

struct Replacement {
  std::string_view strict;
  std::string_view transitional;
};

// Longest first, so that a relationship type wins over the relationships namespace that
// begins it.
constexpr std::array<Replacement, 10> kReplacements{{
    {"http://purl.oclc.org/ooxml/officeDocument/relationships/extendedProperties",
     "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties"},
    {"http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument",
     "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument"},
    {"http://purl.oclc.org/ooxml/officeDocument/relationships/comments",
     "http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments"},
    {"http://purl.oclc.org/ooxml/officeDocument/relationships/chart",
     "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart"},
    {"http://purl.oclc.org/ooxml/officeDocument/relationships/image",
     "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image"},
    {"http://purl.oclc.org/ooxml/officeDocument/extendedProperties",
     "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"},
    {"http://purl.oclc.org/ooxml/officeDocument/docPropsVTypes",
     "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes"},
    {"http://purl.oclc.org/ooxml/officeDocument/relationships",
     "http://schemas.openxmlformats.org/officeDocument/2006/relationships"},
    {"http://purl.oclc.org/ooxml/spreadsheetml/main",
     "http://schemas.openxmlformats.org/spreadsheetml/2006/main"},
    {"http://purl.oclc.org/ooxml/drawingml/main",
     "http://schemas.openxmlformats.org/drawingml/2006/main"},
}};

}  // namespace

bool replaceStrictNamespaces(std::string& text) {
  std::string_view input = text;
  std::size_t found = input.find(kStrictRoot);
  if (found == std::string_view::npos) return false;

  std::string output;
  // A replacement is 12 or 13 bytes longer than the name it replaces, so the result outgrows the
  // input.
  output.reserve(text.size() + text.size() / 16);
  // All input before this offset is already in output, replaced or not.
  std::size_t copied = 0;
  bool replaced = false;
  while (found != std::string_view::npos) {
    std::string_view rest = input.substr(found);
    // A name under the root that the table lacks stays as written, and the search goes on just
    // after its root.
    std::size_t skip = kStrictRoot.size();
    for (const auto& r : kReplacements) {
      // Only the beginning must match: officeDocument/relationships/hyperlink hits the
      // relationships entry, and its "/hyperlink" is copied as ordinary text.
      if (rest.starts_with(r.strict)) {
        output.append(input, copied, found - copied);
        output.append(r.transitional);
        copied = found + r.strict.size();
        skip = r.strict.size();
        replaced = true;
        break;
      }
    }
    found = input.find(kStrictRoot, found + skip);
  }
  if (!replaced) return false;
  output.append(input, copied);
  // input views text's own buffer, so text may change only after the last append from input.
  text = std::move(output);
  return true;
}

}  // namespace xs
