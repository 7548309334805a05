#pragma once
// XML reading over expat, namespace-unaware: element and attribute names come as written
// ("x14:sparklineGroup"), so text that uses prefixes declared elsewhere still reads. Byte
// offsets of every tag are reported so that callers can splice the original bytes instead of
// re-serialising. No external entity is ever loaded.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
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

// Appends the declaration xmlns:prefix="name" to attributes unless one of them declares prefix
// already; returns whether it appended one.
bool declareNamespace(std::vector<XmlAttribute>& attributes, std::string_view prefix,
                      std::string_view name);

// Splits "p:local" into its prefix and local name; a name without a colon has prefix "".
struct XmlName {
  std::string_view prefix;
  std::string_view localName;
};
XmlName splitXmlName(std::string_view qualifiedName);

// A name as the parser hands it over, NUL-terminated: it is measured only where a view of it
// is asked for, so that comparing it costs no extra pass over it.
class XmlNameText {
 public:
  XmlNameText() = default;
  explicit XmlNameText(const char* text) : text_(text) {}
  const char* c_str() const { return text_; }
  operator std::string_view() const { return text_; }
  friend bool operator==(XmlNameText name, std::string_view other) {
    const char* text = name.text_;
    for (char c : other) {
      if (*text == '\0' || *text != c) return false;
      ++text;
    }
    return *text == '\0';
  }

 private:
  const char* text_ = "";
};

// One start or end tag seen by the parser.
struct XmlTag {
  XmlNameText name;        // qualified name as written
  int depth = 0;           // 0 for the root element
  std::uint64_t begin = 0;  // byte span of the tag in the document;
  std::uint64_t end = 0;    // for the end of an empty-element tag, begin == end

  std::string_view localName() const { return splitXmlName(name).localName; }
  // The number of attributes (start tags only), and each one's qualified name and unescaped
  // value, in the order written.
  std::size_t attributeCount() const;
  std::string_view attributeName(std::size_t i) const { return attributes_[2 * i]; }
  std::string_view attributeValue(std::size_t i) const { return attributes_[2 * i + 1]; }
  // The unescaped value of the attribute with this qualified name, or nullptr.
  const char* attribute(std::string_view qualifiedName) const;
  std::vector<XmlAttribute> attributeList() const;

  // Set by the parser: names and values alternating, ended by a null name.
  void setAttributes(const char* const* attributes) { attributes_ = attributes; }

 private:
  static constexpr const char* kNoAttributes[] = {nullptr};
  const char* const* attributes_ = kNoAttributes;
};

// A start tag as a handler that reads it briefly is given it (XmlHandler::briefDepth): its name
// as written and the value of the one attribute the handler reads, as views valid during the
// call.
struct XmlBriefTag {
  std::string_view name;
  int depth = 0;
  std::uint64_t begin = 0;  // byte span of the tag in the document
  std::uint64_t end = 0;
  bool hasValue = false;   // whether the tag has the attribute
  std::string_view value;  // its unescaped value

  std::string_view localName() const { return splitXmlName(name).localName; }
  // Whether the local name is this one, comparing lengths first.
  bool hasLocalName(std::string_view localName) const {
    // Of the same length, the name has no prefix: no colon but maybe a first one.
    if (name.size() == localName.size()) return name == localName && localName.find(':', 1) == std::string_view::npos;
    return hasPrefixedLocalName(localName);
  }

 private:
  bool hasPrefixedLocalName(std::string_view localName) const;
};

class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  virtual void onStart(const XmlTag&) {}
  // A start tag at briefDepth or deeper (and within maxDepth), in place of onStart.
  virtual void onBriefStart(const XmlBriefTag&) {}
  virtual void onEnd(const XmlTag&) {}
  virtual void onText(std::string_view) {}
  // Set to true from a callback to end the parse early with success.
  bool stop = false;
  // Whether onText is called; character data costs time, so it is off unless asked for.
  bool receivesText = false;
  // Tags deeper than this (the root at 0) are not reported; they cost time in a large part.
  int maxDepth = std::numeric_limits<int>::max();
  // End tags deeper than this are not reported either: a handler that needs only the start
  // tags of deep elements spares the parser half of their events.
  int maxEndDepth = std::numeric_limits<int>::max();
  // Start tags this deep or deeper are reported by onBriefStart, with the value of the one
  // attribute named briefAttribute only: a handler that reads one attribute of millions of deep
  // tags spares the readers the copy of every tag's name and attributes. End tags are
  // reported by onEnd as ever.
  int briefDepth = std::numeric_limits<int>::max();
  std::string_view briefAttribute;
};

// Whether the parser library lets each parser choose whether it defers re-parsing a token cut
// at the end of the text (expat 2.6, and Debian's 2.5.0 since a security update). Where it
// does, tests run the readers both ways: no result may depend on that choice.
[[nodiscard]] bool canChooseReparseDeferral();
enum class ReparseDeferral { kLibraryDefault, kOn, kOff };

// The shortest run of a comment's, an instruction's or a section's body, or of blanks, that a
// parser leaves out of what expat is given: expat would hold such a token whole, or walk the
// blanks byte by byte.
inline constexpr std::size_t kXmlRunTrimDefault = std::size_t{64} << 10;

// How one parser reads, fixed when it is made. The tool keeps the defaults; tests choose.
struct XmlParserOptions {
  // How it treats a token cut at the end of the text given so far: kLibraryDefault leaves it
  // to the library (deferral on where it exists).
  ReparseDeferral deferral = ReparseDeferral::kLibraryDefault;
  // The shortest run it leaves out of what expat is given (xml_run_trim.h); 0 leaves nothing
  // out. Tests lower it to see runs cut within small documents.
  std::size_t runTrim = kXmlRunTrimDefault;
};

// Parses a document that arrives in pieces, each written straight into the parser's own
// buffer: no copy of the document is made. Byte offsets count from the document's start.
class XmlStreamParser {
 public:
  explicit XmlStreamParser(XmlHandler& handler, const XmlParserOptions& options = {});
  ~XmlStreamParser();
  XmlStreamParser(const XmlStreamParser&) = delete;
  XmlStreamParser& operator=(const XmlStreamParser&) = delete;

  // A buffer for the next piece, of size bytes; valid until parse is called.
  [[nodiscard]] Result<std::span<char>> buffer(std::size_t size);
  // Parses the first length bytes of the buffer; last marks the end of the document. A
  // document that is not well formed fails as parseXml says. After the handler asked to
  // stop, stopped() is true and nothing more is parsed.
  [[nodiscard]] Status parse(std::size_t length, bool last);
  // Has every tag that ends within the text given so far reported now, and every fault in it
  // reported as parse would. A parser may otherwise hold back a token cut at the end of the
  // text until enough new text arrives (expat's reparse deferral), so that a tag is reported
  // later than the piece that completed it. A caller that must know what the text so far
  // holds calls this once there; it costs one more pass over the token held back.
  [[nodiscard]] Status flush();
  [[nodiscard]] bool stopped() const;
  // Tells that the next bytes of the document were checked without the parser (by an
  // XmlContentScanner, between a start tag and the end tag that closes it): the offsets
  // reported afterwards count them. The line numbers of later failures don't, so a caller
  // that skips has the document parsed again whole to report a failure.
  void skip(std::uint64_t bytes);
  // The bytes given to expat so far: the document's, but for the long runs left out (see
  // xml_run_trim.h) and those skipped.
  [[nodiscard]] std::uint64_t bytesGiven() const;

 private:
  // Has expat parse the next length bytes of its buffer.
  Status give(std::size_t length, bool last);
  // What a call of the parser returned, as a Status; a failure or a stop ends the parse.
  Status ended(int parseStatus);

  struct State;
  std::unique_ptr<State> state_;
};

// What the parsers of the process hold in memory, in bytes, now and at the most since the
// last reset; for tests that bound it.
struct XmlParserMemory {
  std::size_t held = 0;
  std::size_t peak = 0;
};
[[nodiscard]] XmlParserMemory xmlParserMemory();
void resetXmlParserMemoryPeak();

// Parses a whole document held in memory. A document that is not well formed fails with the
// reader's message, one line with the line number. An empty document is the caller's concern.
[[nodiscard]] Status parseXml(std::string_view document, XmlHandler& handler,
                              const XmlParserOptions& options = {});

}  // namespace xs
