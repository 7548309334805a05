#include "support/namespace_check.h"

#include <expat.h>

#include <memory>
#include <string>

#include "workbook/open.h"
#include "zip/zip_reader.h"

namespace xs {

std::string namespaceFault(std::string_view xml) {
  std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreateNS(nullptr, '\x01'),
                                                                      &XML_ParserFree);
  if (!parser) return "no memory for a parser";
  if (XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE) == XML_STATUS_OK) {
    return {};
  }
  // The line is left out: expat deprecates its line call for another that older releases lack.
  return XML_ErrorString(XML_GetErrorCode(parser.get()));
}

std::string worksheetNamespaceFault(const std::string& path) {
  // Opened as the tool opens it, so that an encrypted workbook is read through its package.
  Run run;
  auto workbook = openWorkbook(run, path, readOnlyOpen());
  if (!workbook) return path + ": " + workbook.error().text;
  for (const auto& [name, entry] : workbook->parts) {
    if (!name.starts_with("xl/worksheets/") || !name.ends_with(".xml")) continue;
    std::string text;
    if (auto extracted = extractZipEntry(entry, text); !extracted) {
      return name + ": " + extracted.error().text;
    }
    if (std::string fault = namespaceFault(text); !fault.empty()) return name + ": " + fault;
  }
  return {};
}

}  // namespace xs
