#pragma once
// The worksheet's extension list (the content of its extLst element): read into entries,
// the sparkline group merged in, put in order and written back. Untouched entries keep their
// content byte for byte.

#include <cstddef>
#include <optional>
#include <span>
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

struct SheetGroups;
struct SparklineContainer;

// Parses content as the content of an element named wrapper, so that a run of elements and
// text parses as a document, without a copy of it: offsets count from the start of
// "<wrapper>", line numbers are the content's own.
[[nodiscard]] Status parseWrapped(std::string_view wrapper, std::string_view content,
                                  XmlHandler& handler);
inline constexpr std::string_view kExtLstWrapper = "extLst";

// One ext element of the list with its content left where it stands: its span in the list.
struct ExtensionSpan {
  std::string uri;
  std::vector<XmlAttribute> attributes;  // every attribute but uri, in order
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Reads the raw content of an extLst element as readExtensionList does, without a copy of
// any entry's content.
[[nodiscard]] Result<std::vector<ExtensionSpan>> readExtensionSpans(std::string_view content);

// Reads the raw content of an extLst element. Children not named ext (with any prefix) are
// dropped. Prefixes need not be declared: the text is read without namespace processing.
[[nodiscard]] Result<std::vector<ExtensionEntry>> readExtensionList(std::string_view content);

// Appends the written group to the container of every entry whose uri is the sparkline uri
// (letter case counts), or appends a new sparkline entry when there is none: the containers
// are those the group reader found in the entries. Nothing is changed when the content of a
// sparkline entry is not well formed or does not begin with a sparklineGroups element.
[[nodiscard]] Status mergeSparklineGroup(std::vector<ExtensionEntry>& entries,
                                         const std::vector<SparklineContainer>& containers,
                                         std::span<const std::string_view> groupXmls);
// The same, the containers read first.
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

// Merges the groups, one after the other, into the list as the group reader read it, orders
// the entries and writes them.
[[nodiscard]] Result<std::string> mergedExtensionList(const SheetGroups& read,
                                                      std::span<const std::string_view> groupXmls,
                                                      std::string_view spreadsheetPrefix);

// The whole step: read the list (nullopt: the worksheet has none), merge the group, order the
// entries and write them.
[[nodiscard]] Result<std::string> mergedExtensionList(const std::optional<std::string>& content,
                                                      std::string_view groupXml,
                                                      std::string_view spreadsheetPrefix);

}  // namespace xs
