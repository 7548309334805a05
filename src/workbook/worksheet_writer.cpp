#include "workbook/worksheet_writer.h"

#include <algorithm>
#include <string_view>

#include "workbook/package_names.h"
#include "xml/xml_escape.h"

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
  if (!sheet.extLstContent) return;
  out += sheet.extLstOpen;
  out += *sheet.extLstContent;
  out += sheet.extLstClose;
}

}  // namespace

WorksheetEdit planWorksheetEdit(const Worksheet& sheet) {
  const WorksheetSpans& spans = sheet.spans;
  WorksheetEdit edit;
  edit.head = kXmlDeclaration;
  appendRootStartTag(edit.head, sheet);
  edit.keepBegin = spans.rootStartEnd;
  appendExtensionList(edit.insertion, sheet);
  if (spans.rootIsEmpty) {
    edit.keepEnd = spans.rootStartEnd;
    edit.insertion += "</";
    edit.insertion += sheet.rootName;
    edit.insertion += '>';
    edit.resumeAt = spans.rootStartEnd;
  } else if (spans.hasExtLst) {
    edit.keepEnd = spans.extLstBegin;
    edit.resumeAt = spans.extLstEnd;
  } else {
    edit.keepEnd = spans.rootEndBegin;
    edit.resumeAt = spans.rootEndBegin;
  }
  return edit;
}

Status writeWorksheetText(const Worksheet& sheet, const WorksheetEdit& edit,
                          const std::function<Status(std::string_view)>& piece) {
  const std::string_view xml = sheet.xml;
  for (std::string_view part : {std::string_view(edit.head),
                                xml.substr(edit.keepBegin, edit.keepEnd - edit.keepBegin),
                                std::string_view(edit.insertion), xml.substr(edit.resumeAt)}) {
    if (part.empty()) continue;
    if (auto written = piece(part); !written) return written;
  }
  return {};
}

}  // namespace xs
