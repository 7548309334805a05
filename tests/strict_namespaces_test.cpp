/*
 * Checks an in-place replacement of Strict OOXML namespace names by their Transitional
 * counterparts. One test runs a table of names through a small XML element and compares the whole
 * result. The other gives it text with near misses and expects both a false return and unchanged
 * text.
 */
#include "workbook/strict_namespaces.h"

#include <gtest/gtest.h>

namespace xs {

// Order matters because some names are prefixes of others. Were .../officeDocument/relationships
// replaced first inside .../relationships/extendedProperties, the ending would stay
// extendedProperties instead of becoming extended-properties.
TEST(StrictNamespaces, ReplacesEachNameLongestFirst) {
  struct Case {
    std::string strict, transitional;
  } cases[] = {
      {"http://purl.oclc.org/ooxml/spreadsheetml/main",
       "http://schemas.openxmlformats.org/spreadsheetml/2006/main"},
      {"http://purl.oclc.org/ooxml/drawingml/main",
       "http://schemas.openxmlformats.org/drawingml/2006/main"},
      {"http://purl.oclc.org/ooxml/officeDocument/relationships",
       "http://schemas.openxmlformats.org/officeDocument/2006/relationships"},
      {"http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument",
       "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument"},
      {"http://purl.oclc.org/ooxml/officeDocument/relationships/extendedProperties",
       "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties"},
      {"http://purl.oclc.org/ooxml/officeDocument/relationships/image",
       "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image"},
      {"http://purl.oclc.org/ooxml/officeDocument/extendedProperties",
       "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"},
      {"http://purl.oclc.org/ooxml/officeDocument/docPropsVTypes",
       "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes"},
      // A relationship type that isn't among the ten keeps the namespace part replaced.
      {"http://purl.oclc.org/ooxml/officeDocument/relationships/worksheet",
       "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet"},
      // Other Strict names stay as they are.
      {"http://purl.oclc.org/ooxml/drawingml/chart", "http://purl.oclc.org/ooxml/drawingml/chart"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.strict);
    // Each name stands once as an attribute value and once as element text, so stopping after the
    // first match would fail the comparison.
    std::string text = "<a x=\"" + c.strict + "\">" + c.strict + "</a>";
    replaceStrictNamespaces(text);
    EXPECT_EQ(text, "<a x=\"" + c.transitional + "\">" + c.transitional + "</a>");
  }
}

TEST(StrictNamespaces, TextWithoutStrictNamesIsUntouched) {
  // The first address shares only its host with the Strict names, and the second is just their
  // common beginning, so neither may match.
  std::string text = "<a xmlns=\"http://purl.oclc.org/other\">http://purl.oclc.org/ooxml/</a>";
  std::string before = text;
  EXPECT_FALSE(replaceStrictNamespaces(text));
  EXPECT_EQ(text, before);
}

}  // namespace xs
