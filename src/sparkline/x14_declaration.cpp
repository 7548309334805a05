/*
 * Edits a root element's attribute list in place so that a namespace prefix is both declared and
 * listed as ignorable. The declaration comes first and decides whether anything else happens. Then
 * the Ignorable attribute is found or made, and the prefix is added to its value unless it is
 * there already.
 */
#include "sparkline/x14_declaration.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "sparkline/namespaces.h"

namespace xs {

namespace {

XmlAttribute* findAttribute(std::vector<XmlAttribute>& attributes, std::string_view prefix,
                            std::string_view localName) {
  auto found = std::find_if(attributes.begin(), attributes.end(), [&](const XmlAttribute& a) {
    return a.prefix == prefix && a.localName == localName;
  });
  return found == attributes.end() ? nullptr : &*found;
}

bool bindsMarkupCompatibility(const std::vector<XmlAttribute>& attributes, std::string_view prefix) {
  return std::any_of(attributes.begin(), attributes.end(), [&](const XmlAttribute& a) {
    return a.prefix == "xmlns" && a.localName == prefix && a.value == ns::kMc;
  });
}

bool hasToken(std::string_view list, std::string_view token) {
  bool found = false;
  forEachIgnorableToken(list, [&](std::string_view t) { found = found || t == token; });
  return found;
}

// The Ignorable attribute that the prefix joins: the root's in the Markup Compatibility
// namespace, made under the prefix the root binds to it, or under mc where it binds none.
XmlAttribute& ignorableToJoin(std::vector<XmlAttribute>& rootAttributes) {
  // The search gives a const pointer into this same vector, so its offset from data() yields the
  // writable element.
  if (const XmlAttribute* found = findIgnorable(rootAttributes)) {
    return rootAttributes[static_cast<std::size_t>(found - rootAttributes.data())];
  }
  // Copied, because the view may point into an attribute that moves when the list grows below.
  std::string prefix(markupCompatibilityPrefix(rootAttributes));
  if (prefix.empty()) {
    prefix = "mc";
    declareNamespace(rootAttributes, prefix, ns::kMc);
  }
  // Reached with a match when mc:Ignorable exists but mc is not bound to the namespace; appending
  // another would repeat an attribute name, which XML forbids.
  if (XmlAttribute* ignorable = findAttribute(rootAttributes, prefix, "Ignorable")) return *ignorable;
  return rootAttributes.emplace_back(XmlAttribute{prefix, "Ignorable", ""});
}

}  // namespace

std::string_view markupCompatibilityPrefix(const std::vector<XmlAttribute>& rootAttributes) {
  if (bindsMarkupCompatibility(rootAttributes, "mc")) return "mc";
  for (const XmlAttribute& a : rootAttributes) {
    if (a.prefix == "xmlns" && a.value == ns::kMc) return a.localName;
  }
  return {};
}

const XmlAttribute* findIgnorable(const std::vector<XmlAttribute>& rootAttributes) {
  for (const XmlAttribute& a : rootAttributes) {
    // An attribute without a prefix is in no namespace, so a plain Ignorable does not count.
    if (a.localName == "Ignorable" && !a.prefix.empty() &&
        bindsMarkupCompatibility(rootAttributes, a.prefix)) {
      return &a;
    }
  }
  return nullptr;
}

void declareX14(std::vector<XmlAttribute>& rootAttributes) {
  declareIgnorable(rootAttributes, "x14", ns::kX14);
}

void declareIgnorable(std::vector<XmlAttribute>& rootAttributes, std::string_view prefix,
                      std::string_view name) {
  if (!declareNamespace(rootAttributes, prefix, name)) return;
  // Taken only after the declaration, since growing the vector would invalidate the reference.
  XmlAttribute& ignorable = ignorableToJoin(rootAttributes);
  // Whole tokens are compared, so x14ac does not pass for x14.
  if (!hasToken(ignorable.value, prefix)) {
    // An empty value gives " x14", trimmed to "x14"; "x15" becomes "x15 x14".
    ignorable.value = std::string(trimXmlSpace(ignorable.value + " " + std::string(prefix)));
  }
}

}  // namespace xs
