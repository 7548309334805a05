/*
 * Turns a package entry into parseable UTF-8 text and runs a handler over it, passing the first
 * failure straight back to the caller.
 */
#include "workbook/part_reader.h"

#include <map>
#include <utility>

#include "text/encodings.h"
#include "workbook/strict_namespaces.h"
#include "zip/zip_reader.h"

namespace xs {

Result<std::string> readPartText(const Workbook& workbook, std::string_view partName) {
  auto found = workbook.parts.find(std::string(partName));
  if (found == workbook.parts.end()) return std::string();
  std::string text;
  if (auto extracted = extractZipEntry(found->second, text); !extracted) {
    return std::unexpected(extracted.error());
  }
  // Both steps change text in place, and the names are looked for in the decoded text, so decoding
  // comes first.
  if (auto decoded = decodeXmlToUtf8(text); !decoded) return std::unexpected(decoded.error());
  replaceStrictNamespaces(text);
  return text;
}

Status parsePartText(std::string_view text, XmlHandler& handler) {
  if (text.empty()) return {};
  return parseXml(text, handler);
}

Status checkPart(const Workbook& workbook, std::string_view partName) {
  auto text = readPartText(workbook, partName);
  if (!text) return std::unexpected(text.error());
  // Only the parse's outcome counts; an absent part passes, its text being empty.
  XmlHandler ignoreAll;
  return parsePartText(*text, ignoreAll);
}

}  // namespace xs
