#include "sparkline/x14_declaration.h"

#include <algorithm>
#include <string_view>

#include "sparkline/namespaces.h"

namespace xs {

namespace {

constexpr std::string_view whiteSpace = " \t\n\r\f\v";

XmlAttribute* findAttribute(std::vector<XmlAttribute>& attributes, std::string_view prefix,
                            std::string_view localName) {
  auto found = std::find_if(attributes.begin(), attributes.end(), [&](const XmlAttribute& a) {
    return a.prefix == prefix && a.localName == localName;
  });
  return found == attributes.end() ? nullptr : &*found;
}

bool hasToken(std::string_view list, std::string_view token) {
  std::size_t position = 0;
  while ((position = list.find_first_not_of(whiteSpace, position)) != std::string_view::npos) {
    std::size_t end = std::min(list.find_first_of(whiteSpace, position), list.size());
    if (list.substr(position, end - position) == token) return true;
    position = end;
  }
  return false;
}

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(whiteSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(whiteSpace) - first + 1);
}

}  // namespace

void declareX14(std::vector<XmlAttribute>& rootAttributes) {
  if (findAttribute(rootAttributes, "xmlns", "x14") != nullptr) return;
  const bool declaresMc = findAttribute(rootAttributes, "xmlns", "mc") != nullptr;
  rootAttributes.push_back({"xmlns", "x14", std::string(ns::x14)});
  if (!declaresMc) rootAttributes.push_back({"xmlns", "mc", std::string(ns::mc)});

  if (XmlAttribute* ignorable = findAttribute(rootAttributes, "mc", "Ignorable")) {
    if (!hasToken(ignorable->value, "x14")) {
      ignorable->value = std::string(trimmed(ignorable->value + " x14"));
    }
  } else {
    rootAttributes.push_back({"mc", "Ignorable", "x14"});
  }
}

}  // namespace xs
