// Fuzz target for the extension-list merge: the input is the raw content of a worksheet's
// extLst. What must hold, whatever the content:
// - content that does not parse inside <extLst>…</extLst> fails: it is never written back;
// - a merged list parses inside <extLst>…</extLst>, so a worksheet that was well formed stays
//   well formed;
// - read again, the merged list holds every entry other than the sparkline entries as it was
//   read from the input (uri, attributes, raw content), in rank order, and at least one
//   sparkline entry, each of whose content ends with the new group and the container's end.
// The first input byte picks the worksheet's SpreadsheetML prefix; the rest is the content.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sparkline/extension_list.h"
#include "sparkline/group_xml.h"
#include "sparkline/namespaces.h"
#include "xml/xml.h"

using namespace xs;

namespace {

bool parsesWrapped(std::string_view content) {
  XmlHandler ignore;
  return bool(parseXml("<extLst>" + std::string(content) + "</extLst>", ignore));
}

const std::string& groupXml() {
  static const std::string group = [] {
    SparklineRequest request{{"F1", "F2"}, {"Sheet1!A1:E1", "'O''Brien & <Co>'!A2:E2"}};
    auto written = sparklineGroupXml(request);
    if (!written) __builtin_trap();
    return *written;
  }();
  return group;
}

std::vector<ExtensionEntry> withoutSparklineEntries(std::vector<ExtensionEntry> entries) {
  std::erase_if(entries,
                [](const ExtensionEntry& entry) { return entry.uri == kSparklineExtensionUri; });
  return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return -1;
  constexpr std::string_view kPrefixes[] = {"", "x", "main"};
  std::string_view prefix = kPrefixes[data[0] % std::size(kPrefixes)];
  std::string content(reinterpret_cast<const char*>(data) + 1, size - 1);

  auto merged = mergedExtensionList(content, groupXml(), prefix);
  if (!parsesWrapped(content)) {
    if (merged) __builtin_trap();
    return 0;
  }
  if (!merged) return 0;  // a sparkline entry that can not be extended
  if (!parsesWrapped(*merged)) __builtin_trap();

  auto before = readExtensionList(content);
  auto after = readExtensionList(*merged);
  if (!before || !after) __builtin_trap();
  orderExtensions(*before);
  if (withoutSparklineEntries(*before) != withoutSparklineEntries(*after)) __builtin_trap();

  const std::string end = groupXml() + std::string(kSparklineGroupsEndTag);
  std::size_t sparklineEntries = 0;
  for (const ExtensionEntry& entry : *after) {
    if (entry.uri != kSparklineExtensionUri) continue;
    ++sparklineEntries;
    if (!entry.content.starts_with(sparklineGroupsStartTag()) || !entry.content.ends_with(end))
      __builtin_trap();
  }
  if (sparklineEntries == 0) __builtin_trap();
  return 0;
}
