#include "sparkline/x14_declaration.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/xml_space.h"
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

bool hasToken(std::string_view list, std::string_view token) {
  std::size_t position = 0;
  while ((position = list.find_first_not_of(kXmlSpace, position)) != std::string_view::npos) {
    std::size_t end = std::min(list.find_first_of(kXmlSpace, position), list.size());
    if (list.substr(position, end - position) == token) return true;
    position = end;
  }
  return false;
}

}  // namespace

void declareX14(std::vector<XmlAttribute>& rootAttributes) {
  if (!declareNamespace(rootAttributes, "x14", ns::kX14)) return;
  declareNamespace(rootAttributes, "mc", ns::kMc);

  if (XmlAttribute* ignorable = findAttribute(rootAttributes, "mc", "Ignorable")) {
    if (!hasToken(ignorable->value, "x14")) {
      ignorable->value = std::string(trimXmlSpace(ignorable->value + " x14"));
    }
  } else {
    rootAttributes.push_back({"mc", "Ignorable", "x14"});
  }
}

}  // namespace xs
