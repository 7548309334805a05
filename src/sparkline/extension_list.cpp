/*
 * Takes a worksheet's extension list apart into its ext elements, adds sparkline groups to the
 * entries that carry the sparkline uri, sorts the entries and writes the list back as text. There
 * are two routes. One copies each entry's content: readExtensionList, mergeSparklineGroup,
 * orderExtensions and writeExtensionList, called in that order. The other, mergedExtensionList,
 * keeps spans and views into the list it was given and copies the contents once, into the result.
 * Containers name their entry by its index in the list, so on both routes the merge has to come
 * before the sort.
 */
#include "sparkline/extension_list.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <utility>

#include "sparkline/group_reader.h"
#include "sparkline/group_xml.h"
#include "sparkline/namespaces.h"
#include "xml/xml_escape.h"
#include "base/ascii.h"
#include "base/xml_space.h"

namespace xs {

namespace {

// Known extensions in the order they take in a list; the sparkline groups are rank 2.
constexpr std::array<std::string_view, 10> kRankedUris = {
    "{78C0D931-6437-407d-A8EE-F0AAD7539E65}",
    "{CCE6A557-97BC-4B89-ADB6-D9C93CAAB3DF}",
    kSparklineExtensionUri,
    "{A8765BA9-456A-4dab-B4F3-ACF838C121DE}",
    "{FC87AEE6-9EDD-4A0A-B7FB-166176984837}",
    "{01252117-D84E-4E92-8308-4BE1C098FCBB}",
    "{F7C9EE02-42E1-4005-9D12-6889AFFD525C}",
    "{3A4CF648-6AED-40f4-86FF-DC5316D8AED3}",
    "{7E03D99C-DC04-49d9-9315-930204A7B6E9}",
    "{FCE6A71B-6B00-49CD-AB44-F6B1AE7CDE65}",
};


// Collects the ext children of the wrapping extLst element (depth 1).
class ExtensionListReader : public XmlHandler {
 public:
  // Attributes keep their document order, and uri is taken out because it decides the merge and
  // the rank. A prefixed uri attribute is no match and stays among the others.
  void onStart(const XmlTag& tag) override {
    if (tag.depth != 1 || tag.localName() != "ext") return;
    inEntry_ = true;
    ExtensionSpan& entry = entries.emplace_back();
    entry.begin = at(tag.end);
    for (XmlAttribute& attribute : tag.attributeList()) {
      if (attribute.prefix.empty() && attribute.localName == "uri") {
        entry.uri = std::move(attribute.value);
      } else {
        entry.attributes.push_back(std::move(attribute));
      }
    }
  }

  void onEnd(const XmlTag& tag) override {
    // Without the flag, the end of a dropped child would move the end of the entry before it: in
    // <ext>a</ext><foo></foo> the tag </foo> also closes at depth 1. It would also call back() on
    // an empty vector when foo comes first.
    if (tag.depth != 1 || !inEntry_) return;
    inEntry_ = false;
    // The end of an empty-element tag sits where its start tag ends: the content is empty.
    entries.back().end = at(tag.begin);
  }

  std::vector<ExtensionSpan> entries;

 private:
  // Turns a parser offset into one in the list by taking off the wrapper's start tag, its name
  // plus the two angle brackets. For <extLst> that is 6 + 2 = 8: with the content <ext>X</ext> the
  // start tag ends at 13 and the end tag begins at 14, which gives the span 5 to 6, the X.
  static std::size_t at(std::uint64_t offset) {
    return static_cast<std::size_t>(offset) - kExtLstWrapper.size() - 2;
  }
  bool inEntry_ = false;
};

// Builds a whole container: a new start tag, the old groups, the new ones after them, and the end
// tag. The old container's own tags are not carried over, so existingGroups must be only what
// stood between them.
std::string sparklineContent(std::string_view existingGroups, std::span<const std::string_view> groupXmls) {
  const std::string_view start = sparklineGroupsStartTag();
  std::size_t size = start.size() + existingGroups.size() + kSparklineGroupsEndTag.size();
  for (std::string_view group : groupXmls) size += group.size();
  std::string content;
  content.reserve(size);
  content += start;
  content += existingGroups;
  for (std::string_view group : groupXmls) content += group;
  content += kSparklineGroupsEndTag;
  return content;
}

}  // namespace

Status parseWrapped(std::string_view wrapper, std::string_view content, XmlHandler& handler) {
  XmlStreamParser parser(handler);
  const std::string start = "<" + std::string(wrapper) + ">";
  const std::string end = "</" + std::string(wrapper) + ">";
  // The content goes in pieces: a piece that stays in the cache costs far less than a copy.
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  // Copies one piece into the parser's own buffer and parses it there. Only the wrapper's end tag
  // is given with last set, since the document is complete at that point and not before.
  auto give = [&](std::string_view text, bool last) -> Status {
    auto buffer = parser.buffer(text.size());
    if (!buffer) return std::unexpected(buffer.error());
    // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
    if (!text.empty()) std::memcpy(buffer->data(), text.data(), text.size());
    return parser.parse(text.size(), last);
  };
  // A handler that has seen enough stops the parser. That counts as success, and the rest is not
  // parsed, so faults further on go unreported.
  if (auto given = give(start, false); !given || parser.stopped()) return given;
  // Pieces are cut by size alone, so a tag may be split between two of them and the parser carries
  // its state across. Content of 2.5 MiB goes in as 1, 1 and 0.5 MiB; empty content skips the
  // loop.
  for (std::size_t at = 0; at < content.size(); at += kPiece) {
    if (auto given = give(content.substr(at, kPiece), false); !given || parser.stopped()) return given;
  }
  return give(end, true);
}

Result<std::vector<ExtensionSpan>> readExtensionSpans(std::string_view content) {
  ExtensionListReader reader;
  if (auto parsed = parseWrapped(kExtLstWrapper, content, reader); !parsed) {
    return std::unexpected(parsed.error());
  }
  // A member is not moved by a plain return, so the move is spelled out to spare a copy of the
  // entries.
  return std::move(reader.entries);
}

Result<std::vector<ExtensionEntry>> readExtensionList(std::string_view content) {
  auto spans = readExtensionSpans(content);
  if (!spans) return std::unexpected(spans.error());
  std::vector<ExtensionEntry> entries;
  entries.reserve(spans->size());
  for (ExtensionSpan& span : *spans) {
    entries.push_back({std::move(span.uri), std::move(span.attributes),
                       std::string(content.substr(span.begin, span.end - span.begin))});
  }
  return entries;
}

// The containers must have been read from these same entries, unchanged since: their indexes and
// inner offsets are used here without a check.
Status mergeSparklineGroup(std::vector<ExtensionEntry>& entries,
                           const std::vector<SparklineContainer>& containers,
                           std::span<const std::string_view> groupXmls) {
  // Every new content is built before any entry changes, so a failure changes nothing.
  std::vector<std::pair<std::size_t, std::string>> merged;
  for (const SparklineContainer& container : containers) {
    if (!container.failure.empty()) return fail(container.failure);
    std::string_view groups = std::string_view(entries[container.entry].content)
                                  .substr(container.innerBegin, container.innerEnd - container.innerBegin);
    merged.emplace_back(container.entry, sparklineContent(groups, groupXmls));
  }
  if (merged.empty()) {
    // The new entry goes at the end whatever its rank; orderExtensions puts it in its place.
    entries.push_back({std::string(kSparklineExtensionUri), {}, sparklineContent({}, groupXmls)});
    return {};
  }
  for (auto& [index, content] : merged) entries[index].content = std::move(content);
  return {};
}

int extensionRank(std::string_view uri) {
  for (std::size_t rank = 0; rank < kRankedUris.size(); ++rank) {
    // The known uris are plain ASCII: folding ASCII letters folds every letter that can match.
    if (equalsIgnoringAsciiCase(uri, kRankedUris[rank])) return static_cast<int>(rank);
  }
  return -1;
}

// Unknown uris have rank -1 and so come first, in the order they had. Ranks 2, -1, 0 become -1, 0,
// 2. Small pairs of rank and index are sorted, then each entry is moved once.
void orderExtensions(std::vector<ExtensionEntry>& entries) {
  std::vector<std::pair<int, std::size_t>> order;
  order.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) order.emplace_back(extensionRank(entries[i].uri), i);
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ExtensionEntry> ordered;
  ordered.reserve(entries.size());
  for (const auto& [rank, index] : order) ordered.push_back(std::move(entries[index]));
  entries = std::move(ordered);
}

std::string writeExtensionList(const std::vector<ExtensionEntry>& entries,
                               std::string_view spreadsheetPrefix) {
  std::string name;
  if (!spreadsheetPrefix.empty()) {
    name += spreadsheetPrefix;
    name += ':';
  }
  name += "ext";

  std::size_t size = 0;
  // The 64 is an allowance for brackets, the uri and its quotes: a uri of 38 characters takes
  // about 50. Longer attributes only make the string grow.
  for (const ExtensionEntry& entry : entries) size += entry.content.size() + 2 * name.size() + 64;
  std::string out;
  out.reserve(size);
  for (const ExtensionEntry& entry : entries) {
    out += '<';
    out += name;
    for (const XmlAttribute& attribute : entry.attributes) {
      appendAttribute(out, attribute.prefix, attribute.localName, attribute.value);
    }
    // An ext read without a uri has an empty one here, and is written without the attribute again.
    if (!entry.uri.empty()) appendAttribute(out, {}, "uri", entry.uri);
    out += '>';
    out += entry.content;
    out += "</";
    out += name;
    out += '>';
  }
  return out;
}

Status mergeSparklineGroup(std::vector<ExtensionEntry>& entries, std::string_view groupXml) {
  auto containers = readContainers(entries);
  if (!containers) return std::unexpected(containers.error());
  return mergeSparklineGroup(entries, *containers, std::span(&groupXml, 1));
}

namespace {

// One entry of the merged list as it is written: its content where it stands in the list
// read, or, for a sparkline entry, its container rebuilt around the groups it held (content)
// and the new ones.
struct MergedEntry {
  // Points into the SheetGroups being merged, as content points into its list, so both must
  // outlive this entry.
  const ExtensionSpan* span = nullptr;  // nullptr: the new sparkline entry
  std::string_view content;
  bool rebuilt = false;
  std::string startTag;  // "<ext ...>"
};

// Gives the same tag as writeExtensionList does, with uri after the other attributes, so that both
// routes write the same text.
std::string entryStartTag(const MergedEntry& entry, std::string_view name) {
  std::string tag = "<" + std::string(name);
  if (entry.span == nullptr) {
    appendAttribute(tag, {}, "uri", kSparklineExtensionUri);
  } else {
    for (const XmlAttribute& attribute : entry.span->attributes) {
      appendAttribute(tag, attribute.prefix, attribute.localName, attribute.value);
    }
    if (!entry.span->uri.empty()) appendAttribute(tag, {}, "uri", entry.span->uri);
  }
  tag += '>';
  return tag;
}

// The merged entries in the order they take, each the same as the merge of
// mergeSparklineGroup, ordered by orderExtensions, gives; nothing of any content is copied.
Result<std::vector<MergedEntry>> mergedEntries(const SheetGroups& read) {
  std::vector<MergedEntry> entries;
  entries.reserve(read.entries.size() + 1);
  for (const ExtensionSpan& span : read.entries) {
    entries.push_back({&span, read.list.substr(span.begin, span.end - span.begin), false, {}});
  }
  for (const SparklineContainer& container : read.containers) {
    if (!container.failure.empty()) return fail(container.failure);
    MergedEntry& entry = entries[container.entry];
    entry.content = entry.content.substr(container.innerBegin, container.innerEnd - container.innerBegin);
    entry.rebuilt = true;
  }
  if (read.containers.empty()) entries.push_back({nullptr, {}, true, {}});
  auto rank = [](const MergedEntry& e) { return extensionRank(e.span == nullptr ? kSparklineExtensionUri : e.span->uri); };
  std::stable_sort(entries.begin(), entries.end(),
                   [&](const MergedEntry& a, const MergedEntry& b) { return rank(a) < rank(b); });
  return entries;
}

}  // namespace

Result<std::string> mergedExtensionList(const SheetGroups& read,
                                        std::span<const std::string_view> groupXmls,
                                        std::string_view spreadsheetPrefix) {
  auto entries = mergedEntries(read);
  if (!entries) return std::unexpected(entries.error());
  const std::string name = spreadsheetPrefix.empty() ? "ext" : std::string(spreadsheetPrefix) + ":ext";
  const std::string_view groupsStart = sparklineGroupsStartTag();
  std::size_t groupsSize = 0;
  for (std::string_view group : groupXmls) groupsSize += group.size();
  // The list is written once, into a text of its exact size.
  std::size_t size = 0;
  for (MergedEntry& entry : *entries) {
    entry.startTag = entryStartTag(entry, name);
    // The 3 stands for the characters "</" and ">" around the name in the end tag.
    size += entry.startTag.size() + entry.content.size() + name.size() + 3;
    // Each rebuilt entry gets all the new groups, so their size counts once for each of them.
    if (entry.rebuilt) size += groupsStart.size() + groupsSize + kSparklineGroupsEndTag.size();
  }
  std::string out;
  out.reserve(size);
  for (const MergedEntry& entry : *entries) {
    out += entry.startTag;
    if (entry.rebuilt) out += groupsStart;
    out += entry.content;
    if (entry.rebuilt) {
      for (std::string_view group : groupXmls) out += group;
      out += kSparklineGroupsEndTag;
    }
    out += "</";
    out += name;
    out += '>';
  }
  return out;
}

// With no list, read stays empty, has no containers, and the result is a single new sparkline
// entry. Reading with kContainers goes no deeper than the containers; sparkline content that does
// not parse is kept as that container's failure, which the merge then returns.
Result<std::string> mergedExtensionList(const std::optional<std::string>& content,
                                        std::string_view groupXml,
                                        std::string_view spreadsheetPrefix) {
  SheetGroups read;
  if (content) {
    auto groups = readGroups(*content, GroupDetail::kContainers);
    if (!groups) return std::unexpected(groups.error());
    read = std::move(*groups);
  }
  return mergedExtensionList(read, std::span(&groupXml, 1), spreadsheetPrefix);
}

}  // namespace xs
