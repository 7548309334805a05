#include "sparkline/group_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/xml_space.h"
#include "sparkline/namespaces.h"
#include "sparkline/sparkline_failures.h"
#include "sparkline/x14_declaration.h"
#include "xml/xml_escape.h"

namespace xs {

namespace {

// A namespace declaration in scope: at the depth of the element that made it in the parsed
// entry, or kOutside for those of the root, the extLst element and the entry itself.
struct Binding {
  int depth;
  std::string prefix;  // "" for the default namespace
  std::string name;
};
constexpr int kOutside = -1;

// Depths in the parsed document: the wrapping element, a container, a group, its children,
// its sparklines, their children.
constexpr int kContainerDepth = 1;
constexpr int kGroupDepth = 2;
constexpr int kSparklineDepth = 4;
constexpr int kSparklineChildDepth = 5;

void pushDeclarations(std::vector<Binding>& scope, int depth,
                      const std::vector<XmlAttribute>& attributes) {
  for (const XmlAttribute& a : attributes) {
    if (a.prefix == "xmlns") scope.push_back({depth, a.localName, a.value});
    if (a.prefix.empty() && a.localName == "xmlns") scope.push_back({depth, "", a.value});
  }
}

bool isDeclaration(std::string_view qualifiedName) {
  return qualifiedName == "xmlns" || qualifiedName.starts_with("xmlns:");
}

const Binding* lookUp(const std::vector<Binding>& scope, std::string_view prefix) {
  auto found = std::find_if(scope.rbegin(), scope.rend(),
                            [&](const Binding& b) { return b.prefix == prefix; });
  return found == scope.rend() ? nullptr : &*found;
}

// The prefixes named by the root's Ignorable attribute.
std::vector<std::string> ignorablePrefixes(const std::vector<XmlAttribute>& rootAttributes) {
  std::vector<std::string> prefixes;
  if (const XmlAttribute* ignorable = findIgnorable(rootAttributes)) {
    forEachIgnorableToken(ignorable->value,
                          [&](std::string_view token) { prefixes.emplace_back(token); });
  }
  return prefixes;
}

// What a group's start tag must declare that the root marks ignorable, bound there to the
// same name.
std::vector<XmlAttribute> ignorableOf(const std::vector<Binding>& needed,
                                      const std::vector<Binding>& atRoot,
                                      const std::vector<std::string>& ignorable) {
  std::vector<XmlAttribute> found;
  for (const Binding& b : needed) {
    const Binding* root = lookUp(atRoot, b.prefix);
    if (b.prefix.empty() || root == nullptr || root->name != b.name) continue;
    if (std::find(ignorable.begin(), ignorable.end(), b.prefix) == ignorable.end()) continue;
    found.push_back({"xmlns", b.prefix, b.name});
  }
  return found;
}

// The prefixes in scope outside the entries, and those that the root binds.
struct OuterScope {
  std::vector<Binding> atRoot;
  std::vector<Binding> outside;
  std::vector<std::string> ignorable;
};

// Where a sparkline entry's container is, as the collector saw it.
struct ContainerSeen {
  bool found = false;       // the first element was seen whole
  bool textBefore = false;  // text other than white space came before it
  std::string wrongName;    // the first element's name where it is no sparklineGroups element
  std::size_t innerBegin = 0;
  std::size_t innerEnd = 0;
};

std::string wrongContainerText(std::string_view name) {
  return sparkline_failures::kWrongContainer + std::string(name) + sparkline_failures::kWrongContainerEnd;
}

// The element that a sparkline entry's content is parsed in, so that it parses as a
// document whatever it holds.
constexpr std::string_view kEntryWrapper = "w";
constexpr std::size_t kWrapperStartSize = kEntryWrapper.size() + 2;

// Reads the groups of one sparkline entry, wrapped: its containers at depth 1, their groups
// at depth 2. Offsets are kept as spans of the entry's content.
class GroupCollector : public XmlHandler {
 public:
  // contentAt: where the entry's content begins in the extension list's.
  GroupCollector(std::string_view content, std::size_t contentAt, GroupDetail detail, std::vector<Binding> scope,
                 const OuterScope& outer, SparklineSink* sink)
      : content_(content), contentAt_(contentAt), detail_(detail), scope_(std::move(scope)), outer_(outer),
        sink_(sink) {
    receivesText = true;
    if (detail == GroupDetail::kContainers) maxDepth = kContainerDepth;
  }

  std::vector<SparklineGroup> groups;
  std::string problem;
  ContainerSeen container;

  void onStart(const XmlTag& tag) override {
    depth_ = tag.depth;
    if (written()) pushDeclarations(scope_, tag.depth, tag.attributeList());
    if (tag.depth == kContainerDepth) return startContainer(tag);
    if (tag.depth == kGroupDepth) {
      inGroup_ = tag.localName() == "sparklineGroup";
      if (inGroup_) startGroup(tag);
    }
    if (!inGroup_) return;
    if (written()) resolveNames(tag);
    startGroupChild(tag);
  }

  void onEnd(const XmlTag& tag) override {
    depth_ = tag.depth - 1;
    if (tag.depth == kSparklineChildDepth) text_ = nullptr;
    if (inSparkline_ && tag.depth == kSparklineDepth) {
      if (!hasSqref_) note(sparkline_failures::kSparklineWithoutSqref);
      inSparkline_ = false;
      if (sink_ != nullptr) {
        auto& sparklines = groups.back().sparklines;
        sink_->take(std::move(sparklines.back()));
        sparklines.pop_back();
      }
    }
    if (inGroup_ && tag.depth == kGroupDepth) endGroup(tag);
    if (tag.depth == kContainerDepth && !container.found && firstContainer_) {
      container.found = true;
      container.innerEnd = at(tag.begin);
    }
    if (written()) {
      while (!scope_.empty() && scope_.back().depth >= tag.depth) scope_.pop_back();
    }
  }

  void onText(std::string_view text) override {
    if (text_ != nullptr) text_->append(text);
    if (depth_ == 0 && !firstContainer_ && !trimXmlSpace(text).empty()) container.textBefore = true;
  }

 private:
  bool written() const { return detail_ == GroupDetail::kWrittenForm; }
  static std::size_t at(std::uint64_t offset) {
    return static_cast<std::size_t>(offset) - kWrapperStartSize;
  }

  void note(std::string text) {
    if (problem.empty()) problem = std::move(text);
  }

  void startContainer(const XmlTag& tag) {
    if (firstContainer_) return;  // later elements are read for their groups only
    firstContainer_ = true;
    container.innerBegin = at(tag.end);
    if (tag.localName() != "sparklineGroups") {
      container.wrongName = std::string(tag.name);
      note(wrongContainerText(container.wrongName));
    }
  }

  void startGroup(const XmlTag& tag) {
    hasSparklines_ = false;
    groupBegin_ = at(tag.begin);
    groupStartEnd_ = at(tag.end);
    SparklineGroup& group = groups.emplace_back();
    const char* type = tag.attribute("type");
    group.type = type != nullptr ? std::string(type) : std::string(kDefaultGroupType);
    needed_.clear();
    if (sink_ != nullptr) sink_->startGroup(group);
  }

  void startGroupChild(const XmlTag& tag) {
    if (tag.depth == kGroupDepth + 1) {
      hasSparklines_ = hasSparklines_ || tag.localName() == "sparklines";
    } else if (tag.depth == kSparklineDepth) {
      inSparkline_ = tag.localName() == "sparkline";
      hasSqref_ = false;
      if (inSparkline_) groups.back().sparklines.emplace_back();
    } else if (tag.depth == kSparklineChildDepth && inSparkline_) {
      SparklineText& sparkline = groups.back().sparklines.back();
      const auto name = tag.localName();
      if (name == "sqref") hasSqref_ = true;
      text_ = name == "f" ? &sparkline.range : name == "sqref" ? &sparkline.target : nullptr;
    }
  }

  void resolveNames(const XmlTag& tag) {
    resolve(tag.name, true);
    for (std::size_t i = 0; i < tag.attributeCount(); ++i) {
      if (!isDeclaration(tag.attributeName(i))) resolve(tag.attributeName(i), false);
    }
  }

  // Notes the declaration that a name of the group relies on where it comes from outside it.
  void resolve(std::string_view qualifiedName, bool isElement) {
    const XmlName name = splitXmlName(qualifiedName);
    if (name.prefix == "xml" || (!isElement && name.prefix.empty())) return;
    const Binding* binding = lookUp(scope_, name.prefix);
    if (binding == nullptr && !name.prefix.empty()) {
      note(sparkline_failures::kUndeclaredPrefix + std::string(name.prefix) +
           sparkline_failures::kUndeclaredPrefixEnd);
      return;
    }
    // An unprefixed name with no default namespace in scope is in no namespace: xmlns="".
    Binding outer = binding != nullptr ? *binding : Binding{kOutside, "", ""};
    if (outer.depth >= kGroupDepth) return;
    auto& declarations = needed_;
    auto same = [&](const Binding& b) { return b.prefix == outer.prefix; };
    if (std::none_of(declarations.begin(), declarations.end(), same)) declarations.push_back(outer);
  }

  void endGroup(const XmlTag& tag) {
    inGroup_ = inSparkline_ = false;
    if (!hasSparklines_) note(sparkline_failures::kGroupWithoutSparklines);
    if (written()) writeGroup(tag);
    if (sink_ != nullptr) {
      sink_->endGroup(std::move(groups.back()), written_);
      groups.pop_back();
    }
  }

  // The group's XML made to stand on its own: its start tag declares what it took from outside.
  void writeGroup(const XmlTag& tag) {
    SparklineGroup& group = groups.back();
    std::string_view start = content_.substr(groupBegin_, groupStartEnd_ - groupBegin_);
    const std::size_t close = start.ends_with("/>") ? 2 : 1;
    group.ignorable = ignorableOf(needed_, outer_.atRoot, outer_.ignorable);
    written_.declarations.clear();
    for (const Binding& b : needed_) {
      appendAttribute(written_.declarations, b.prefix.empty() ? "" : "xmlns", b.prefix.empty() ? "xmlns" : b.prefix,
                      b.name);
    }
    written_.begin = contentAt_ + groupBegin_;
    written_.startTagClose = contentAt_ + groupStartEnd_ - close;
    written_.end = contentAt_ + at(tag.end);
    // A sink puts the written form together from the spans where it needs it: a group of many
    // sparklines is not copied for it.
    if (sink_ != nullptr) return;
    std::string& xml = group.xml;
    xml.assign(start.substr(0, start.size() - close));
    xml += written_.declarations;
    xml += start.substr(start.size() - close);
    xml += content_.substr(groupStartEnd_, at(tag.end) - groupStartEnd_);
  }

  std::string_view content_;
  std::size_t contentAt_;
  WrittenSpans written_;  // the last group's
  GroupDetail detail_;
  std::vector<Binding> scope_;
  const OuterScope& outer_;
  SparklineSink* sink_;
  // The outer declarations the group being read relies on, in the order of first use.
  std::vector<Binding> needed_;
  int depth_ = 0;  // of the element whose content is being read
  bool firstContainer_ = false;
  bool inGroup_ = false;
  bool inSparkline_ = false;
  bool hasSparklines_ = false;
  bool hasSqref_ = false;
  std::size_t groupBegin_ = 0;
  std::size_t groupStartEnd_ = 0;
  std::string* text_ = nullptr;
};

}  // namespace

namespace {

// What the content, read as a document of its own up to the end of its first element, fails
// with: the XML reader's message, or nullopt where it reads.
std::optional<std::string> failureAlone(std::string_view content) {
  struct FirstElement : XmlHandler {
    void onEnd(const XmlTag& tag) override { stop = stop || tag.depth == 0; }
  } first;
  auto parsed = parseXml(content, first);
  if (parsed) return std::nullopt;
  return parsed.error().text;
}

// The container of a sparkline entry as the merge takes it. Content that is blank counts as
// an empty container. Where text or nothing but markup stands before the first element, the
// content read as a document of its own gives the XML reader's message.
SparklineContainer containerOf(std::size_t index, std::string_view content,
                               const ContainerSeen& seen) {
  SparklineContainer container{index, seen.innerBegin, seen.innerEnd, {}};
  if (trimXmlSpace(content).empty()) return {index, 0, 0, {}};
  if (!seen.wrongName.empty()) {
    container.failure = wrongContainerText(seen.wrongName);
  } else if (seen.textBefore || !seen.found) {
    container.failure = failureAlone(content).value_or(sparkline_failures::kNoContainer);
  }
  return container;
}

OuterScope outerScope(const GroupScope& scope) {
  OuterScope outer;
  if (scope.rootAttributes != nullptr) {
    pushDeclarations(outer.atRoot, kOutside, *scope.rootAttributes);
    outer.ignorable = ignorablePrefixes(*scope.rootAttributes);
  }
  outer.outside = outer.atRoot;
  if (scope.extLstAttributes != nullptr) pushDeclarations(outer.outside, kOutside, *scope.extLstAttributes);
  return outer;
}

// Reads the groups of the sparkline entry at index, whose content and attributes are given.
Status readEntry(SheetGroups& read, std::size_t index, std::string_view content, std::size_t contentAt,
                 const std::vector<XmlAttribute>& attributes, GroupDetail detail,
                 const OuterScope& outer, SparklineSink* sink) {
  std::vector<Binding> scope;
  if (detail == GroupDetail::kWrittenForm) {
    scope = outer.outside;
    pushDeclarations(scope, kOutside, attributes);
  }
  GroupCollector collector(content, contentAt, detail, std::move(scope), outer, sink);
  auto parsed = parseWrapped(kEntryWrapper, content, collector);
  if (!parsed) {
    // The merge reports what the content read on its own gives, as for any other fault.
    if (detail != GroupDetail::kContainers) return std::unexpected(parsed.error());
    read.containers.push_back({index, 0, 0, failureAlone(content).value_or(parsed.error().text)});
    return {};
  }
  read.containers.push_back(containerOf(index, content, collector.container));
  if (read.problem.empty()) read.problem = std::move(collector.problem);
  if (read.groups.empty()) {
    read.groups = std::move(collector.groups);
  } else {
    for (SparklineGroup& group : collector.groups) read.groups.push_back(std::move(group));
  }
  return {};
}

// The attributes of the start tag of a lone element ("<extLst ...>" with its end tag).
Result<std::vector<XmlAttribute>> extLstAttributes(const Worksheet& sheet) {
  // A list the worksheet did not have is written with none.
  if (!sheet.spans.hasExtLst) return std::vector<XmlAttribute>();
  struct StartTag : XmlHandler {
    std::vector<XmlAttribute> attributes;
    void onStart(const XmlTag& tag) override {
      attributes = tag.attributeList();
      stop = true;
    }
  } reader;
  if (auto parsed = parseXml(sheet.extLstOpen + sheet.extLstClose, reader); !parsed) {
    return std::unexpected(parsed.error());
  }
  return std::move(reader.attributes);
}

}  // namespace

Result<std::vector<SparklineContainer>> readContainers(const std::vector<ExtensionEntry>& entries) {
  SheetGroups read;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ExtensionEntry& entry = entries[i];
    if (entry.uri != kSparklineExtensionUri) continue;
    if (auto done = readEntry(read, i, entry.content, 0, entry.attributes, GroupDetail::kContainers,
                              OuterScope{}, nullptr);
        !done) {
      return std::unexpected(done.error());
    }
  }
  return std::move(read.containers);
}

Result<SheetGroups> readGroups(std::string_view extLstContent, GroupDetail detail,
                               const GroupScope& scope, SparklineSink* sink) {
  SheetGroups read;
  read.list = extLstContent;
  auto spans = readExtensionSpans(extLstContent);
  if (!spans) return std::unexpected(spans.error());
  read.entries = std::move(*spans);
  const OuterScope outer = outerScope(scope);
  for (std::size_t i = 0; i < read.entries.size(); ++i) {
    const ExtensionSpan& span = read.entries[i];
    if (span.uri != kSparklineExtensionUri) continue;
    // The entry's content is read where it stands in the list, never copied.
    const std::string_view content = extLstContent.substr(span.begin, span.end - span.begin);
    if (auto done = readEntry(read, i, content, span.begin, span.attributes, detail, outer, sink); !done) {
      return std::unexpected(done.error());
    }
  }
  return read;
}

Result<SheetGroups> readSheetGroups(const Worksheet& sheet, GroupDetail detail, SparklineSink* sink) {
  if (!sheet.extLstContent) return SheetGroups{};
  std::vector<XmlAttribute> extLst;
  if (detail == GroupDetail::kWrittenForm) {
    auto attributes = extLstAttributes(sheet);
    if (!attributes) return std::unexpected(attributes.error());
    extLst = std::move(*attributes);
  }
  return readGroups(*sheet.extLstContent, detail, {&sheet.rootAttributes, &extLst}, sink);
}

}  // namespace xs
