#pragma once
// A fast check of the content of one large element (a worksheet's sheetData), for text that
// keeps to a plain subset of XML: elements with ASCII names, attributes with plain values,
// character data with the five predefined entity references, no comments, processing
// instructions, CDATA sections or character references. What the subset accepts, the full
// parser accepts too; anything outside it is reported as unsure, and the caller then has the
// full parser read the whole document. The full parser stays the judge: a document is never
// refused here, and every failure text comes from the full parser.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xml/xml.h"

namespace xs {

class XmlContentScanner {
 public:
  enum class Outcome {
    kMore,    // text[0, consumed) is checked; the rest, an unfinished token, comes again
    kEnded,   // the content ends at consumed, where the enclosing element's end tag begins
    kUnsure,  // the text leaves the subset: nothing is claimed about it
  };
  struct Step {
    Outcome outcome;
    std::size_t consumed;
  };

  // The handler receives the tags the full parser would report, by the same calls (maxDepth,
  // maxEndDepth and briefDepth apply), the element whose content this is being at depth baseDepth - 1. A handler that
  // receives text, or that asks to stop, is answered with kUnsure.
  XmlContentScanner(XmlHandler& handler, int baseDepth);

  // Scans the next piece of the content: text holds the document's bytes from offset on,
  // beginning with what the last step left unconsumed. last: the document ends with text.
  Step scan(std::string_view text, std::uint64_t offset, bool last);

  // The longest token carried from one piece to the next; a longer one is unsure.
  static constexpr std::size_t kMaxToken = std::size_t{16} << 10;

 private:
  enum class Token { kDone, kIncomplete, kUnsure };
  // What the scan of one construct found, and where it ended when it is done.
  struct Scanned {
    Token token;
    const unsigned char* at;
  };
  struct Span {
    const unsigned char* data;
    std::size_t size;
  };

  const unsigned char* quietStartTag(const unsigned char* at, const unsigned char* end);
  const unsigned char* quietEndTag(const unsigned char* at, const unsigned char* end);
  Scanned startTag(const unsigned char* at, const unsigned char* end, std::uint64_t offset,
                   const unsigned char* base);
  Scanned endTag(const unsigned char* at, const unsigned char* end, std::uint64_t offset,
                 const unsigned char* base);
  static Scanned endTagName(const unsigned char* p, const unsigned char* end, Span open);
  Scanned attribute(const unsigned char* p, const unsigned char* end, std::size_t& spanCount);
  static Scanned attributeValue(const unsigned char* p, const unsigned char* end, unsigned char quote);
  static Scanned reference(const unsigned char* at, const unsigned char* end);
  bool reportStartTag(Span name, std::size_t spanCount, bool empty, int depth, std::uint64_t begin,
                      std::uint64_t end);
  bool reportBriefStart(Span name, std::size_t spanCount, int depth, std::uint64_t begin, std::uint64_t end);
  bool reportEnd(Span name, int depth, std::uint64_t begin, std::uint64_t end);
  bool push(Span name);
  void pop();
  bool keepOpenNames();
  bool report(XmlTag& tag, bool isStart);

  XmlHandler& handler_;
  int baseDepth_;
  // The open elements' names: views of the text being scanned for the elements opened in it,
  // copies in names_ (one after another, the first kept_ elements) for those opened in an
  // earlier piece. Names are copied only when a scan returns, and an element deeper than
  // kMaxOpen, or names that would not fit in names_, are left to the parser.
  static constexpr std::size_t kMaxOpen = 64;
  static constexpr std::size_t kNamesRoom = std::size_t{4} << 10;
  std::array<Span, kMaxOpen> open_{};
  std::size_t openCount_ = 0;
  std::size_t kept_ = 0;
  std::array<unsigned char, kNamesRoom> names_{};
  std::size_t namesSize_ = 0;
  // One start tag's attributes: names and values alternating, as spans of the text, and, for a
  // tag reported whole, as the parser hands them over: NUL-terminated copies in tagText_
  // (after the tag's name) and pointers to them ended by a null one.
  static constexpr std::size_t kMaxAttributes = 32;
  std::array<Span, 2 * kMaxAttributes> attributeSpans_{};
  std::string tagText_;
  std::array<const char*, 2 * kMaxAttributes + 1> attributePointers_{};
};

}  // namespace xs
