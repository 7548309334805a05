#pragma once
// The worksheet's extension list (the content of its extLst element): read into entries,
// the sparkline group merged in, put in order and written back. Untouched entries keep their
// content byte for byte.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "xml/xml.h"

namespace xs {

// One ext element of the list.
struct ExtensionEntry {
  std::string uri;
  std::vector<XmlAttribute> attributes;  // every attribute but uri, in order
  std::string content;                   // the raw text between its start and end tags
  friend bool operator==(const ExtensionEntry&, const ExtensionEntry&) = default;
};

// Reads the raw content of an extLst element. Children not named ext (with any prefix) are
// dropped. Prefixes need not be declared: the text is read without namespace processing.
[[nodiscard]] Result<std::vector<ExtensionEntry>> readExtensionList(std::string_view content);

// Appends the written group to the container of every entry whose uri is the sparkline uri
// (letter case counts), or appends a new sparkline entry when there is none. Nothing is changed
// when the content of a sparkline entry is not well formed or does not begin with a
// sparklineGroups element.
[[nodiscard]] Status mergeSparklineGroup(std::vector<ExtensionEntry>& entries,
                                         std::string_view groupXml);

// The position of the uri among the known extensions, letter case ignored; -1 when unknown.
int extensionRank(std::string_view uri);

// Stable sort by rank, ascending.
void orderExtensions(std::vector<ExtensionEntry>& entries);

// The entries as ext elements, named with the worksheet's SpreadsheetML prefix ("" when it is
// the default namespace), without white space between them.
std::string writeExtensionList(const std::vector<ExtensionEntry>& entries,
                               std::string_view spreadsheetPrefix);

// The whole step: read the list (nullopt: the worksheet has none), merge the group, order the
// entries and write them.
[[nodiscard]] Result<std::string> mergedExtensionList(const std::optional<std::string>& content,
                                                      std::string_view groupXml,
                                                      std::string_view spreadsheetPrefix);

}  // namespace xs
