/*
 * Turns the content-types XML into two ordered lists, answers lookups from them and writes them
 * out again. Reading goes through an XML handler that collects the entries, and the parsed result,
 * or its failure, is stored in the workbook for later calls. Lookups try the Overrides before the
 * Defaults. Writing builds the text from the lists alone, so whatever the handler didn't collect
 * is not carried over.
 */
#include "workbook/content_types.h"

#include <utility>
#include <vector>

#include "base/ascii.h"

#include "workbook/package_names.h"
#include "workbook/part_reader.h"
#include "workbook/workbook.h"
#include "xml/xml.h"
#include "xml/xml_escape.h"

namespace xs {

namespace {

// With the leading "/", because it is compared with Override keys as written in the part.
constexpr std::string_view kWorkbookPartName = "/xl/workbook.xml";
constexpr std::string_view kBinExtension = "bin";
constexpr std::string_view kBinContentType = "application/vnd.ms-office.vbaProject";

class ContentTypesReader : public XmlHandler {
 public:
  ContentTypes types;

  void onStart(const XmlTag& tag) override {
    // Entries are taken at depth 1 only; elements at other depths are ignored.
    if (tag.depth != 1) return;
    auto name = tag.localName();
    const char* contentType = tag.attribute("ContentType");
    // A missing attribute leaves an empty string and the entry is still kept, so a rewrite writes
    // it out too.
    ContentTypeEntry entry{{}, contentType != nullptr ? contentType : ""};
    if (name == "Default") {
      if (const char* v = tag.attribute("Extension")) entry.key = v;
      types.defaults.push_back(std::move(entry));
    } else if (name == "Override") {
      if (const char* v = tag.attribute("PartName")) entry.key = v;
      types.overrides.push_back(std::move(entry));
    }
  }
};

void appendEntry(std::string& out, std::string_view element, std::string_view keyName,
                 std::string_view key, std::string_view contentType) {
  out += '<';
  out += element;
  appendAttribute(out, {}, keyName, key);
  appendAttribute(out, {}, "ContentType", contentType);
  out += "/>";
}

}  // namespace

Result<ContentTypes> parseContentTypes(std::string_view text) {
  ContentTypesReader reader;
  if (auto parsed = parsePartText(text, reader); !parsed) return std::unexpected(parsed.error());
  // The move is needed: a member of a local is not moved implicitly on return, so the lists would
  // be copied.
  return std::move(reader.types);
}

const Result<ContentTypes>& readContentTypes(const Workbook& workbook) {
  // Filled through a const Workbook, as a cache. A failure to read or parse is stored as well, so
  // later calls return it without trying again.
  if (!workbook.contentTypes) {
    auto text = readPartText(workbook, kContentTypesPart);
    workbook.contentTypes = text ? parseContentTypes(*text) : std::unexpected(text.error());
  }
  return *workbook.contentTypes;
}

std::optional<std::string_view> contentTypeOf(const ContentTypes& types, std::string_view partName) {
  // The first match wins. The view returned points into types, which must outlive it.
  for (const auto& entry : types.overrides) {
    std::string_view key = entry.key;
    // Keys normally begin with "/" and partName doesn't: "/xl/workbook.xml" has to match
    // "xl/workbook.xml".
    if (key.starts_with('/')) key.remove_prefix(1);
    if (equalsIgnoringAsciiCase(key, partName)) return entry.contentType;
  }
  const auto slash = partName.rfind('/');
  const auto dot = partName.rfind('.');
  // A dot before the last slash belongs to a folder: "a.b/c" has no extension, while "a/b.xml" has
  // "xml".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return std::nullopt;
  }
  const std::string_view extension = partName.substr(dot + 1);
  for (const auto& entry : types.defaults) {
    if (equalsIgnoringAsciiCase(entry.key, extension)) return entry.contentType;
  }
  return std::nullopt;
}

std::string rewriteContentTypes(const ContentTypes& types, std::string_view workbookContentType) {
  std::string out(kXmlDeclaration);
  out += "<Types";
  appendAttribute(out, {}, "xmlns", kContentTypesNamespace);
  out += '>';
  bool hasBin = false;
  for (const auto& entry : types.defaults) {
    hasBin = hasBin || entry.key == kBinExtension;
    appendEntry(out, "Default", "Extension", entry.key, entry.contentType);
  }
  // Written before the Overrides loop, so that the added entry stands last among the Defaults.
  if (!hasBin) appendEntry(out, "Default", "Extension", kBinExtension, kBinContentType);
  for (const auto& entry : types.overrides) {
    appendEntry(out, "Override", "PartName", entry.key,
                entry.key == kWorkbookPartName ? workbookContentType : entry.contentType);
  }
  out += "</Types>";
  return out;
}

Result<std::string> rewriteContentTypes(std::string_view text,
                                        std::string_view workbookContentType) {
  auto types = parseContentTypes(text);
  if (!types) return std::unexpected(types.error());
  return rewriteContentTypes(*types, workbookContentType);
}

}  // namespace xs
