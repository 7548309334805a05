#include "workbook/worksheet_writer.h"

#include <algorithm>
#include <string_view>

#include "workbook/package_names.h"
#include "xml/xml_escape.h"
#include "base/huge_pages.h"

namespace xs {

namespace {

bool declares(const std::vector<XmlAttribute>& attributes, std::string_view prefix) {
  return std::any_of(attributes.begin(), attributes.end(), [&](const XmlAttribute& a) {
    return a.prefix == "xmlns" && a.localName == prefix;
  });
}

void appendRootStartTag(std::string& out, const Worksheet& sheet) {
  std::vector<XmlAttribute> attributes = sheet.rootAttributes;
  if (sheet.usesRelationships && !declares(attributes, "r")) {
    attributes.push_back({"xmlns", "r", std::string(kRelationshipsNamespace)});
    if (!declares(attributes, "mc")) {
      attributes.push_back({"xmlns", "mc", std::string(kMarkupCompatibilityNamespace)});
    }
  }
  out += '<';
  out += sheet.rootName;
  for (const auto& a : attributes) appendAttribute(out, a.prefix, a.localName, a.value);
  out += '>';
}

void appendExtensionList(std::string& out, const Worksheet& sheet) {
  out += sheet.extLstOpen;
  out += *sheet.extLstContent;
  out += sheet.extLstClose;
}

}  // namespace

std::string writeWorksheet(const Worksheet& sheet) {
  std::string_view xml = sheet.xml;
  const std::size_t contentSize = sheet.extLstContent ? sheet.extLstContent->size() : 0;
  std::string out;
  out.reserve(xml.size() + contentSize + 1024);
  adviseHugePages(out.data(), out.capacity());
  out += kXmlDeclaration;
  appendRootStartTag(out, sheet);

  if (sheet.rootIsEmpty) {
    if (sheet.extLstContent) appendExtensionList(out, sheet);
    out += "</";
    out += sheet.rootName;
    out += '>';
    out += xml.substr(std::min(sheet.rootStartEnd, xml.size()));
  } else if (sheet.hasExtLst) {
    out += xml.substr(sheet.rootStartEnd, sheet.extLstBegin - sheet.rootStartEnd);
    appendExtensionList(out, sheet);
    out += xml.substr(sheet.extLstEnd);
  } else if (sheet.extLstContent) {
    out += xml.substr(sheet.rootStartEnd, sheet.rootEndBegin - sheet.rootStartEnd);
    appendExtensionList(out, sheet);
    out += xml.substr(sheet.rootEndBegin);
  } else {
    out += xml.substr(sheet.rootStartEnd);
  }
  return out;
}

}  // namespace xs
