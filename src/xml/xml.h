#pragma once
// XML reading over expat, namespace-unaware: element and attribute names come as written
// ("x14:sparklineGroup"), so text that uses prefixes declared elsewhere still reads. Byte
// offsets of every tag are reported so that callers can splice the original bytes instead of
// re-serialising. No external entity is ever loaded.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"

namespace xs {

// An attribute as written: prefix ("" when none), local name and unescaped value.
// xmlns:p has prefix xmlns and local name p; the default declaration has prefix "" and
// local name xmlns.
struct XmlAttribute {
  std::string prefix;
  std::string localName;
  std::string value;
  friend bool operator==(const XmlAttribute&, const XmlAttribute&) = default;
};

// Splits "p:local" into its prefix and local name; a name without a colon has prefix "".
struct XmlName {
  std::string_view prefix;
  std::string_view localName;
};
XmlName splitXmlName(std::string_view qualifiedName);

// One start or end tag seen by the parser.
struct XmlTag {
  std::string_view name;   // qualified name as written
  int depth = 0;           // 0 for the root element
  std::size_t begin = 0;   // byte span of the tag in the document;
  std::size_t end = 0;     // for the end of an empty-element tag, begin == end
  // expat's attribute array: name, value, name, value, ..., nullptr (start tags only).
  const char** attributes = nullptr;

  std::string_view localName() const { return splitXmlName(name).localName; }
  // The unescaped value of the attribute with this qualified name, or nullptr.
  const char* attribute(std::string_view qualifiedName) const;
  std::vector<XmlAttribute> attributeList() const;
};

class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  virtual void onStart(const XmlTag&) {}
  virtual void onEnd(const XmlTag&) {}
  virtual void onText(std::string_view) {}
  // Set to true from a callback to end the parse early with success.
  bool stop = false;
  // Whether onText is called; character data costs time, so it is off unless asked for.
  bool receivesText = false;
};

// Parses a whole document held in memory. A document that is not well formed fails with the
// reader's message, one line with the line number. An empty document is the caller's concern.
[[nodiscard]] Status parseXml(std::string_view document, XmlHandler& handler);

}  // namespace xs
