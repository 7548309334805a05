#pragma once
// Declares the prefix x14 on a worksheet's root attribute list and marks it ignorable, so
// that readers without the sparkline extension skip the groups; and the root's Ignorable
// attribute of the Markup Compatibility namespace, found by its namespace whatever its prefix.

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include "base/xml_space.h"
#include "xml/xml.h"

namespace xs {

// The prefix that the root binds to the Markup Compatibility namespace: mc where mc is
// bound to it, else the first prefix that is; empty where none is.
std::string_view markupCompatibilityPrefix(const std::vector<XmlAttribute>& rootAttributes);

// The root's Ignorable attribute in the Markup Compatibility namespace, or nullptr.
const XmlAttribute* findIgnorable(const std::vector<XmlAttribute>& rootAttributes);

// Calls visit with each token of an Ignorable value (split at XML white space), in order.
template <typename Visit>
void forEachIgnorableToken(std::string_view value, Visit visit);

// Leaves the list alone when it declares xmlns:x14 already (whatever its value). Otherwise
// appends xmlns:x14 and adds x14 to the Ignorable attribute of the Markup Compatibility
// namespace. Where the root binds that namespace under a prefix p, that attribute is p's:
// x14 joins p:Ignorable (appended with the value x14 when there is none) and no other
// prefix is declared. Where it binds none: xmlns:mc is appended unless mc is declared, and
// x14 joins mc:Ignorable (appended with the value x14 when there is none).
void declareX14(std::vector<XmlAttribute>& rootAttributes);

// The same for any prefix and namespace name: declares xmlns:PREFIX and adds PREFIX to the
// Ignorable attribute, unless the list declares the prefix already.
void declareIgnorable(std::vector<XmlAttribute>& rootAttributes, std::string_view prefix,
                      std::string_view name);

template <typename Visit>
void forEachIgnorableToken(std::string_view value, Visit visit) {
  for (std::size_t at = 0; (at = value.find_first_not_of(kXmlSpace, at)) != value.npos;) {
    const std::size_t end = std::min(value.find_first_of(kXmlSpace, at), value.size());
    visit(value.substr(at, end - at));
    at = end;
  }
}

}  // namespace xs
