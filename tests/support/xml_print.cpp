/*
 * Streams an attribute in markup form, with the colon only after a prefix.
 */
#include "support/xml_print.h"

namespace xs {

void PrintTo(const XmlAttribute& attribute, std::ostream* os) {
  if (!attribute.prefix.empty()) *os << attribute.prefix << ':';
  *os << attribute.localName << "=\"" << attribute.value << '"';
}

}  // namespace xs
