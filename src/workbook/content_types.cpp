#include "workbook/content_types.h"

#include <vector>

#include "workbook/package_names.h"
#include "workbook/part_reader.h"
#include "xml/xml_escape.h"

namespace xs {

namespace {

constexpr std::string_view kWorkbookPartName = "/xl/workbook.xml";
constexpr std::string_view kBinExtension = "bin";
constexpr std::string_view kBinContentType = "application/vnd.ms-office.vbaProject";

struct TypeEntry {
  std::string key;  // Extension of a Default, PartName of an Override
  std::string contentType;
};

class ContentTypesReader : public XmlHandler {
 public:
  std::vector<TypeEntry> defaults;
  std::vector<TypeEntry> overrides;

  void onStart(const XmlTag& tag) override {
    if (tag.depth != 1) return;
    auto name = tag.localName();
    const char* contentType = tag.attribute("ContentType");
    TypeEntry entry{{}, contentType != nullptr ? contentType : ""};
    if (name == "Default") {
      if (const char* v = tag.attribute("Extension")) entry.key = v;
      defaults.push_back(std::move(entry));
    } else if (name == "Override") {
      if (const char* v = tag.attribute("PartName")) entry.key = v;
      overrides.push_back(std::move(entry));
    }
  }
};

void appendEntry(std::string& out, std::string_view element, std::string_view keyName,
                 const TypeEntry& entry) {
  out += '<';
  out += element;
  appendAttribute(out, {}, keyName, entry.key);
  appendAttribute(out, {}, "ContentType", entry.contentType);
  out += "/>";
}

}  // namespace

Result<std::string> rewriteContentTypes(std::string_view text,
                                        std::string_view workbookContentType) {
  ContentTypesReader reader;
  if (auto parsed = parsePartText(text, reader); !parsed) return std::unexpected(parsed.error());

  for (auto& entry : reader.overrides) {
    if (entry.key == kWorkbookPartName) entry.contentType = workbookContentType;
  }
  bool hasBin = false;
  for (const auto& entry : reader.defaults) hasBin = hasBin || entry.key == kBinExtension;
  if (!hasBin) reader.defaults.push_back({std::string(kBinExtension), std::string(kBinContentType)});

  std::string out(kXmlDeclaration);
  out += "<Types";
  appendAttribute(out, {}, "xmlns", kContentTypesNamespace);
  out += '>';
  for (const auto& entry : reader.defaults) appendEntry(out, "Default", "Extension", entry);
  for (const auto& entry : reader.overrides) appendEntry(out, "Override", "PartName", entry);
  out += "</Types>";
  return out;
}

}  // namespace xs
