/*
 * Checks how a namespace prefix is declared on a root element's attribute list and marked as
 * ignorable for Markup Compatibility. Two tables run the same way: a copy of the "before" list is
 * edited in place and compared with "after", first for the fixed prefix x14, then for a prefix and
 * namespace passed in. The comparison covers order as well as content, so the tables also fix
 * where new attributes go.
 */
#include "sparkline/x14_declaration.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/xml_print.h"

namespace xs {

namespace {

using Attributes = std::vector<XmlAttribute>;

// An XmlAttribute is prefix, local name and value. The default namespace therefore has an empty
// prefix and the name xmlns, while a prefixed declaration has xmlns as its prefix.
const XmlAttribute kMain{"", "xmlns", "http://schemas.openxmlformats.org/spreadsheetml/2006/main"};
const XmlAttribute kR{"xmlns", "r",
                      "http://schemas.openxmlformats.org/officeDocument/2006/relationships"};
const XmlAttribute kMc{"xmlns", "mc", "http://schemas.openxmlformats.org/markup-compatibility/2006"};
const XmlAttribute kX14{"xmlns", "x14", "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"};

XmlAttribute ignorable(std::string value) { return {"mc", "Ignorable", std::move(value)}; }

// Both lists are in document order. Existing attributes keep their places, a changed Ignorable is
// edited where it stands, and additions go at the end: the prefix's declaration, then mc if
// needed, then a new Ignorable.
struct DeclarationCase {
  const char* name;
  Attributes before;
  Attributes after;
};

TEST(DeclareX14, Table) {
  // If x14 is bound to anything, the list stays as it is, even when Ignorable lacks x14. Otherwise
  // the Ignorable to extend is found by the prefix bound to the Markup Compatibility namespace,
  // whatever its spelling; the literal mc serves only when no prefix is bound to it. Extending
  // drops leading blanks, so "  x14ac" becomes "x14ac x14", but a value that already lists x14
  // keeps its exact bytes, tab included.
  const DeclarationCase cases[] = {
      {"x14 declared, no Ignorable: untouched", {kMain, kX14}, {kMain, kX14}},
      {"x14 declared with another value, Ignorable without x14: untouched",
       {kMain, {"xmlns", "x14", "urn:other"}, kMc, ignorable("x14ac")},
       {kMain, {"xmlns", "x14", "urn:other"}, kMc, ignorable("x14ac")}},
      {"mc declared, Ignorable x14ac",
       {kMain, kR, kMc, ignorable("x14ac"), {"xr", "uid", "{1}"}},
       {kMain, kR, kMc, ignorable("x14ac x14"), {"xr", "uid", "{1}"}, kX14}},
      {"neither mc nor Ignorable", {kMain, kR}, {kMain, kR, kX14, kMc, ignorable("x14")}},
      {"empty list", {}, {kX14, kMc, ignorable("x14")}},
      {"Ignorable with leading blanks", {kMc, ignorable("  x14ac")}, {kMc, ignorable("x14ac x14"), kX14}},
      {"blank Ignorable", {kMc, ignorable(" \t")}, {kMc, ignorable("x14"), kX14}},
      {"Ignorable already holds x14", {kMc, ignorable("x14ac x14\txr")},
       {kMc, ignorable("x14ac x14\txr"), kX14}},
      {"Ignorable without an mc declaration", {kMain, ignorable("x14ac")},
       {kMain, ignorable("x14ac x14"), kX14, kMc}},
      {"x14's namespace under another prefix is no x14 declaration",
       {{"xmlns", "a", kX14.value}, kMc},
       {{"xmlns", "a", kX14.value}, kMc, kX14, ignorable("x14")}},
      {"Ignorable of another prefix is not mc:Ignorable", {kMc, {"m", "Ignorable", "x14ac"}},
       {kMc, {"m", "Ignorable", "x14ac"}, kX14, ignorable("x14")}},
      {"Markup Compatibility under another prefix: its Ignorable takes x14",
       {kMain, {"xmlns", "compat", kMc.value}, {"compat", "Ignorable", "x14ac"}},
       {kMain, {"xmlns", "compat", kMc.value}, {"compat", "Ignorable", "x14ac x14"}, kX14}},
      {"Markup Compatibility under another prefix, no Ignorable: one under that prefix",
       {kMain, {"xmlns", "compat", kMc.value}},
       {kMain, {"xmlns", "compat", kMc.value}, kX14, {"compat", "Ignorable", "x14"}}},
      {"bound under mc and another prefix: the Ignorable there is",
       {kMc, {"xmlns", "compat", kMc.value}, {"compat", "Ignorable", "x14ac"}},
       {kMc, {"xmlns", "compat", kMc.value}, {"compat", "Ignorable", "x14ac x14"}, kX14}},
      {"mc bound to another namespace, Markup Compatibility under compat",
       {{"xmlns", "mc", "urn:other"}, {"mc", "Ignorable", "a"}, {"xmlns", "compat", kMc.value}},
       {{"xmlns", "mc", "urn:other"}, {"mc", "Ignorable", "a"}, {"xmlns", "compat", kMc.value}, kX14,
        {"compat", "Ignorable", "x14"}}},
      {"mc bound to another namespace and nothing to Markup Compatibility: the literal rule",
       {{"xmlns", "mc", "urn:other"}, {"mc", "Ignorable", "a"}},
       {{"xmlns", "mc", "urn:other"}, {"mc", "Ignorable", "a x14"}, kX14}},
  };
  for (const DeclarationCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The function changes the list it is given, so each case works on a copy of its const
    // "before" list.
    Attributes attributes = c.before;
    declareX14(attributes);
    EXPECT_EQ(attributes, c.after);
  }
}

// Any prefix the same way: a copied group's ignorable prefix joins the root next to x14.
TEST(DeclareIgnorable, Table) {
  const XmlAttribute kXr2{"xmlns", "xr2", "http://schemas.microsoft.com/office/spreadsheetml/2015/revision2"};
  // Prefixes are compared as whole words: "axr2" ends in xr2 but doesn't count as holding it, so
  // the result is "axr2 xr2".
  const DeclarationCase cases[] = {
      {"after x14", {kMain, kX14, kMc, ignorable("x14")}, {kMain, kX14, kMc, ignorable("x14 xr2"), kXr2}},
      {"neither mc nor Ignorable", {kMain}, {kMain, kXr2, kMc, ignorable("xr2")}},
      {"declared already, with another name: untouched", {kMain, {"xmlns", "xr2", "urn:other"}},
       {kMain, {"xmlns", "xr2", "urn:other"}}},
      {"a prefix that ends another one", {kMc, ignorable("axr2")}, {kMc, ignorable("axr2 xr2"), kXr2}},
      {"Markup Compatibility under another prefix", {kMain, {"xmlns", "c", kMc.value}, {"c", "Ignorable", "x14"}},
       {kMain, {"xmlns", "c", kMc.value}, {"c", "Ignorable", "x14 xr2"}, kXr2}},
  };
  for (const DeclarationCase& c : cases) {
    SCOPED_TRACE(c.name);
    Attributes attributes = c.before;
    // The namespace passed here matters only when the declaration is added; in the "urn:other"
    // case the existing binding wins and this value is not written.
    declareIgnorable(attributes, "xr2", kXr2.value);
    EXPECT_EQ(attributes, c.after);
  }
}

}  // namespace

}  // namespace xs
