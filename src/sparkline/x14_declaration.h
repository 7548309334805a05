#pragma once
// Declares the prefix x14 on a worksheet's root attribute list and marks it ignorable, so
// that readers without the sparkline extension skip the groups.

#include <string_view>
#include <vector>

#include "xml/xml.h"

namespace xs {

// Leaves the list alone when it declares xmlns:x14 already (whatever its value). Otherwise
// appends xmlns:x14, then xmlns:mc when mc is not declared, and adds x14 to mc:Ignorable
// (appending mc:Ignorable="x14" when there is none).
void declareX14(std::vector<XmlAttribute>& rootAttributes);

// The same for any prefix and namespace name: declares xmlns:PREFIX and adds PREFIX to
// mc:Ignorable, unless the list declares the prefix already.
void declareIgnorable(std::vector<XmlAttribute>& rootAttributes, std::string_view prefix,
                      std::string_view name);

}  // namespace xs
