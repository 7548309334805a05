/*
 * Moves a pointer or an offset over one construct of markup and tells where it stops, with no
 * state kept between calls. The body scan rests on the printable-ASCII stride and decides by
 * itself only at the bytes where that stride halts. The kind told from the bytes at a "<" is also
 * the key to that construct's opening and closing strings. Where the text ends too early to
 * decide, the result says so or stops short, so a caller can ask again with more bytes.
 */
#include "xml/xml_lex.h"

#include <cstring>

namespace xs {

const unsigned char* xmlPrintableEnd(const unsigned char* at, const unsigned char* end, std::string_view stops) {
  // stops must hold at least one byte. Missing ones repeat the first, which changes no result;
  // bytes past the fourth are not looked at.
  const char first = stops[0];
  return xmlPrintableEnd(at, end, first, stops.size() > 1 ? stops[1] : first, stops.size() > 2 ? stops[2] : first,
                         stops.size() > 3 ? stops[3] : first);
}

// Spaces are taken eight at a time: a stretch of blanks is mostly spaces.
const unsigned char* xmlBlanksEnd(const unsigned char* at, const unsigned char* end) {
  constexpr std::uint64_t kSpaces = 0x2020202020202020;
  for (;;) {
    // memcpy, since at may have any alignment. With a line feed and ten spaces, the line feed goes
    // singly, eight spaces at once, two singly.
    std::uint64_t word;
    while (end - at >= 8 && (std::memcpy(&word, at, 8), word == kSpaces)) at += 8;
    if (at == end || !xmlByteIs(*at, xml_bytes::kBlank)) return at;
    ++at;
  }
}

namespace {

// Whether the byte at at, one of the body's stops, stands in a run: it may begin the body's
// end, but the bytes after it are known and can't complete it.
bool endCannotFollow(XmlBody body, const unsigned char* at, const unsigned char* end) {
  switch (body) {
    case XmlBody::kComment:  // "-" followed by anything but "-" (which ends it, or is a fault)
      return end - at >= 2 && at[1] != '-';
    case XmlBody::kInstruction:  // "?" followed by anything but ">"
      return end - at >= 2 && at[1] != '>';
    case XmlBody::kSection:  // "]" followed by neither ">" nor "]>"
      // "]>" is refused too, since a "]" already passed may stand before it. In "]]ab" both
      // brackets pass.
      return end - at >= 3 && at[1] != '>' && !(at[1] == ']' && at[2] == '>');
  }
  return false;
}

constexpr std::string_view stopsOf(XmlBody body) {
  switch (body) {
    case XmlBody::kComment:
      return "-";
    case XmlBody::kInstruction:
      return "?";
    case XmlBody::kSection:
      return "]";
  }
  return "]";
}

}  // namespace

const unsigned char* xmlBodyRunEnd(XmlBody body, const unsigned char* at, const unsigned char* end) {
  const std::string_view stops = stopsOf(body);
  while ((at = xmlPrintableEnd(at, end, stops)) < end) {
    const unsigned char c = *at;
    if (stops.find(static_cast<char>(c)) != std::string_view::npos) {
      if (!endCannotFollow(body, at, end)) break;
      ++at;
      continue;
    }
    if (c < 0x80) {
      // Tab, line feed and carriage return halt the stride but belong to the run; other control
      // characters end it.
      if (!xmlByteIs(c, xml_bytes::kChar)) break;
      ++at;
      continue;
    }
    const int length = xmlCharLength(at, end);
    if (length <= 0) break;
    at += length;
  }
  return at;
}

namespace {

constexpr std::string_view kCommentOpen = "<!--", kCommentClose = "-->";
constexpr std::string_view kInstructionOpen = "<?", kInstructionClose = "?>";
constexpr std::string_view kSectionOpen = "<![CDATA[", kSectionClose = "]]>";

}  // namespace

// fromOpen begins with "<".
XmlMarkup xmlMarkupAt(std::string_view fromOpen) {
  if (fromOpen.size() < 2) return XmlMarkup::kUnknown;
  if (fromOpen[1] == '?') return XmlMarkup::kInstruction;
  if (fromOpen[1] == '/') return XmlMarkup::kEndTag;
  if (fromOpen[1] != '!') return XmlMarkup::kStartTag;
  if (fromOpen.starts_with(kCommentOpen)) return XmlMarkup::kComment;
  if (fromOpen.starts_with(kSectionOpen)) return XmlMarkup::kSection;
  // Must follow the two tests above: a whole "<!--" is also a prefix of itself and would come out
  // as unknown. "<![CD" is unknown, "<!D" a declaration.
  if (kCommentOpen.starts_with(fromOpen) || kSectionOpen.starts_with(fromOpen)) return XmlMarkup::kUnknown;
  return XmlMarkup::kDeclaration;
}

std::string_view xmlMarkupOpening(XmlMarkup markup) {
  switch (markup) {
    case XmlMarkup::kComment:
      return kCommentOpen;
    case XmlMarkup::kInstruction:
      return kInstructionOpen;
    case XmlMarkup::kSection:
      return kSectionOpen;
    default:
      return {};
  }
}

std::string_view xmlMarkupClosing(XmlMarkup markup) {
  switch (markup) {
    case XmlMarkup::kComment:
      return kCommentClose;
    case XmlMarkup::kInstruction:
      return kInstructionClose;
    case XmlMarkup::kSection:
      return kSectionClose;
    default:
      return {};
  }
}

std::size_t xmlTagEnd(std::string_view text, std::size_t from) {
  char quote = 0;
  // Only the quote that opened a value closes it: in a="x>y"> from 0, the ">" at 4 is passed over
  // and 7 returned.
  for (std::size_t p = from; p < text.size(); ++p) {
    const char c = text[p];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>' || c == '<') {
      return p;
    }
  }
  return std::string_view::npos;
}

}  // namespace xs
