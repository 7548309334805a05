#pragma once
// How GoogleTest prints the XML types in failure messages.

#include <ostream>

#include "xml/xml.h"

namespace xs {

// prefix:localName="value", or localName="value" without a prefix; the value unescaped.
void PrintTo(const XmlAttribute& attribute, std::ostream* os);

}  // namespace xs
