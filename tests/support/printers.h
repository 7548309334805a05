#pragma once
// How GoogleTest prints the records that tests compare; one definition for every test file,
// since all of them link into one program.

#include <ostream>

#include "xml/xml.h"

namespace xs {

inline void PrintTo(const XmlAttribute& a, std::ostream* os) {
  *os << a.prefix << (a.prefix.empty() ? "" : ":") << a.localName << "=\"" << a.value << '"';
}

}  // namespace xs
