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
  declareIgnorable(rootAttributes, "x14", ns::kX14);
}

void declareIgnorable(std::vector<XmlAttribute>& rootAttributes, std::string_view prefix,
                      std::string_view name) {
  if (!declareNamespace(rootAttributes, prefix, name)) return;
  declareNamespace(rootAttributes, "mc", ns::kMc);

  if (XmlAttribute* ignorable = findAttribute(rootAttributes, "mc", "Ignorable")) {
    if (!hasToken(ignorable->value, prefix)) {
      ignorable->value = std::string(trimXmlSpace(ignorable->value + " " + std::string(prefix)));
    }
  } else {
    rootAttributes.push_back({"mc", "Ignorable", std::string(prefix)});
  }
}

}  // namespace xs
