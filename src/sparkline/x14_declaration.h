#pragma once
// Declares the prefix x14 on a worksheet's root attribute list and marks it ignorable, so
// that readers without the sparkline extension skip the groups.

#include <vector>

#include "xml/xml.h"

namespace xs {

// Leaves the list alone when it declares xmlns:x14 already (whatever its value). Otherwise
// appends xmlns:x14, then xmlns:mc when mc is not declared, and adds x14 to mc:Ignorable
// (appending mc:Ignorable="x14" when there is none).
void declareX14(std::vector<XmlAttribute>& rootAttributes);

}  // namespace xs
