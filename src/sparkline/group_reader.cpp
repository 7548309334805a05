#include "sparkline/group_reader.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/xml_space.h"
#include "sparkline/extension_list.h"
#include "sparkline/namespaces.h"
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

// Depths in the parsed document: a wrapping element, the sparklineGroups container, a group.
constexpr int kContainerDepth = 1;
constexpr int kGroupDepth = 2;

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

// The attributes of the start tag of a lone element ("<extLst ...>" with its end tag).
class StartTagReader : public XmlHandler {
 public:
  std::vector<XmlAttribute> attributes;
  void onStart(const XmlTag& tag) override {
    if (tag.depth == 0) attributes = tag.attributeList();
    stop = true;
  }
};

Result<std::vector<XmlAttribute>> extLstAttributes(const Worksheet& sheet) {
  // A list the worksheet did not have is written with none.
  if (!sheet.spans.hasExtLst) return std::vector<XmlAttribute>();
  StartTagReader reader;
  if (auto parsed = parseXml(sheet.extLstOpen + sheet.extLstClose, reader); !parsed) {
    return std::unexpected(parsed.error());
  }
  return std::move(reader.attributes);
}

// The prefixes named by the root's mc:Ignorable (mc being whatever prefix the root binds to
// the Markup Compatibility namespace).
std::vector<std::string> ignorablePrefixes(const std::vector<XmlAttribute>& rootAttributes) {
  std::vector<Binding> scope;
  pushDeclarations(scope, kOutside, rootAttributes);
  std::vector<std::string> prefixes;
  for (const XmlAttribute& a : rootAttributes) {
    const Binding* mc = a.prefix.empty() ? nullptr : lookUp(scope, a.prefix);
    if (a.localName != "Ignorable" || mc == nullptr || mc->name != ns::kMc) continue;
    std::string_view list = a.value;
    for (std::size_t at = 0; (at = list.find_first_not_of(kXmlSpace, at)) != list.npos;) {
      std::size_t end = std::min(list.find_first_of(kXmlSpace, at), list.size());
      prefixes.emplace_back(list.substr(at, end - at));
      at = end;
    }
  }
  return prefixes;
}

// Reads the groups of one sparkline entry, wrapped in one element so that its content parses
// as a document: the container at depth 1, its groups at depth 2.
class GroupCollector : public XmlHandler {
 public:
  GroupCollector(std::string_view document, std::vector<Binding> scope)
      : document_(document), scope_(std::move(scope)) {
    receivesText = true;
  }

  std::vector<HeldGroup> groups;
  std::string problem;
  // Per group, the outer declarations its start tag gets, in the order of first use.
  std::vector<std::vector<Binding>> needed;

  void onStart(const XmlTag& tag) override {
    pushDeclarations(scope_, tag.depth, tag.attributeList());
    if (tag.depth == kContainerDepth) return startContainer(tag);
    if (!inContainer_) return;
    if (tag.depth == kGroupDepth) {
      if (tag.localName() != "sparklineGroup") return;
      startGroup(tag);
    }
    if (!inGroup_) return;
    resolve(tag.name, true);
    for (std::size_t i = 0; i < tag.attributeCount(); ++i) {
      if (!isDeclaration(tag.attributeName(i))) resolve(tag.attributeName(i), false);
    }
    startGroupChild(tag);
  }

  void onEnd(const XmlTag& tag) override {
    text_ = nullptr;
    if (inGroup_ && tag.depth == kGroupDepth + 1) inSparklines_ = false;
    if (inSparkline_ && tag.depth == kGroupDepth + 2) {
      if (!hasSqref_) note("a sparkline has no sqref element");
      inSparkline_ = false;
    }
    if (inGroup_ && tag.depth == kGroupDepth) endGroup(tag);
    if (tag.depth == kContainerDepth) inContainer_ = false;
    while (!scope_.empty() && scope_.back().depth >= tag.depth) scope_.pop_back();
  }

  void onText(std::string_view text) override {
    if (text_ != nullptr) text_->append(text);
  }

 private:
  void note(std::string text) {
    if (problem.empty()) problem = std::move(text);
  }

  void startContainer(const XmlTag& tag) {
    if (containerSeen_) return;  // what follows the container is not read, as in the merge
    containerSeen_ = true;
    inContainer_ = tag.localName() == "sparklineGroups";
    if (!inContainer_) {
      note("the sparkline extension holds <" + std::string(tag.name) +
           "> where a sparklineGroups element was expected");
    }
  }

  void startGroup(const XmlTag& tag) {
    inGroup_ = true;
    hasSparklines_ = false;
    groupBegin_ = tag.begin;
    groupStartEnd_ = tag.end;
    HeldGroup& group = groups.emplace_back();
    const char* type = tag.attribute("type");
    group.identity.type = type != nullptr ? type : "line";
    needed.emplace_back();
  }

  void startGroupChild(const XmlTag& tag) {
    auto name = tag.localName();
    if (tag.depth == kGroupDepth + 1 && name == "sparklines") {
      inSparklines_ = hasSparklines_ = true;
    } else if (tag.depth == kGroupDepth + 2) {
      inSparkline_ = inSparklines_ && name == "sparkline";
      hasSqref_ = false;
      if (inSparkline_) groups.back().identity.sparklines.emplace_back();
    } else if (tag.depth == kGroupDepth + 3 && inSparkline_) {
      auto& [target, range] = groups.back().identity.sparklines.back();
      if (name == "sqref") hasSqref_ = true;
      text_ = name == "f" ? &range : name == "sqref" ? &target : nullptr;
    }
  }

  // Notes the declaration that a name of the group relies on where it comes from outside it.
  void resolve(std::string_view qualifiedName, bool isElement) {
    const XmlName name = splitXmlName(qualifiedName);
    if (name.prefix == "xml" || (!isElement && name.prefix.empty())) return;
    const Binding* binding = lookUp(scope_, name.prefix);
    if (binding == nullptr && !name.prefix.empty()) {
      note("prefix " + std::string(name.prefix) + " is not declared");
      return;
    }
    // An unprefixed name with no default namespace in scope is in no namespace: xmlns="".
    Binding outer = binding != nullptr ? *binding : Binding{kOutside, "", ""};
    if (outer.depth >= kGroupDepth) return;
    auto& declarations = needed.back();
    auto same = [&](const Binding& b) { return b.prefix == outer.prefix; };
    if (std::none_of(declarations.begin(), declarations.end(), same)) declarations.push_back(outer);
  }

  void endGroup(const XmlTag& tag) {
    inGroup_ = inSparklines_ = inSparkline_ = false;
    if (!hasSparklines_) note("a group has no sparklines element");
    std::string_view start = document_.substr(groupBegin_, groupStartEnd_ - groupBegin_);
    const std::size_t close = start.ends_with("/>") ? 2 : 1;
    std::string& xml = groups.back().xml;
    xml.assign(start.substr(0, start.size() - close));
    for (const Binding& b : needed.back()) {
      appendAttribute(xml, b.prefix.empty() ? "" : "xmlns", b.prefix.empty() ? "xmlns" : b.prefix,
                      b.name);
    }
    xml += start.substr(start.size() - close);
    xml += document_.substr(groupStartEnd_, tag.end - groupStartEnd_);
  }

  std::string_view document_;
  std::vector<Binding> scope_;
  bool containerSeen_ = false;
  bool inContainer_ = false;
  bool inGroup_ = false;
  bool inSparklines_ = false;
  bool inSparkline_ = false;
  bool hasSparklines_ = false;
  bool hasSqref_ = false;
  std::size_t groupBegin_ = 0;
  std::size_t groupStartEnd_ = 0;
  std::string* text_ = nullptr;
};

}  // namespace

Result<SheetGroups> readSheetGroups(const Worksheet& sheet) {
  SheetGroups result;
  if (!sheet.extLstContent) return result;
  auto entries = readExtensionList(*sheet.extLstContent);
  if (!entries) return std::unexpected(entries.error());
  auto extLst = extLstAttributes(sheet);
  if (!extLst) return std::unexpected(extLst.error());
  std::vector<Binding> atRoot;
  pushDeclarations(atRoot, kOutside, sheet.rootAttributes);
  std::vector<Binding> outside = atRoot;
  pushDeclarations(outside, kOutside, *extLst);
  const std::vector<std::string> ignorable = ignorablePrefixes(sheet.rootAttributes);

  for (const ExtensionEntry& entry : *entries) {
    if (entry.uri != kSparklineExtensionUri) continue;
    std::vector<Binding> scope = outside;
    pushDeclarations(scope, kOutside, entry.attributes);
    const std::string document = "<w>" + entry.content + "</w>";
    GroupCollector collector(document, std::move(scope));
    if (auto parsed = parseXml(document, collector); !parsed) return std::unexpected(parsed.error());
    if (result.problem.empty()) result.problem = std::move(collector.problem);
    for (std::size_t g = 0; g < collector.groups.size(); ++g) {
      HeldGroup& group = collector.groups[g];
      for (const Binding& b : collector.needed[g]) {
        // Marked ignorable by the root, and bound there to the same name.
        const Binding* root = lookUp(atRoot, b.prefix);
        if (b.prefix.empty() || root == nullptr || root->name != b.name) continue;
        if (std::find(ignorable.begin(), ignorable.end(), b.prefix) == ignorable.end()) continue;
        group.ignorable.push_back({"xmlns", b.prefix, b.name});
      }
      result.groups.push_back(std::move(group));
    }
  }
  return result;
}

}  // namespace xs
