#pragma once
// The lexing of markup, in one place: one table of byte classes, and one small function per
// construct of markup, each told where it starts. The cutting of long runs, the fast check of
// plain content and the searches of a streamed text (xml_search.h) read markup only through
// these; expat stays the judge of what they leave to it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/utf8.h"
#include "base/xml_space.h"

namespace xs {

// Classes of bytes, as flags: a byte may be of several.
namespace xml_bytes {
inline constexpr std::uint8_t kBlank = 1;        // white space: space, tab, line feed, carriage return
inline constexpr std::uint8_t kNameStart = 2;    // may begin an ASCII name: letters and "_"
inline constexpr std::uint8_t kName = 4;         // may follow in one: those, digits, "." and "-"
inline constexpr std::uint8_t kChar = 8;         // a whole character by itself: the blanks and 0x20-0x7F
// Stands for itself in plain content: kChar but for "<", "&", "]" and DEL.
inline constexpr std::uint8_t kTextPlain = 16;
// And in a plain attribute value: kChar but for "<", "&", the quotes, tab, line feed, carriage
// return and DEL.
inline constexpr std::uint8_t kValuePlain = 32;
inline constexpr std::uint8_t kTagStop = 64;     // ends a stride through a tag: ">", the quotes, the blanks
inline constexpr std::uint8_t kHigh = 128;       // 0x80-0xFF: a byte of a multi-byte sequence
}  // namespace xml_bytes

constexpr std::array<std::uint8_t, 256> makeXmlByteClasses() {
  using namespace xml_bytes;
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const bool blank = isXmlSpace(static_cast<char>(c));
    const bool single = blank || (c >= 0x20 && c <= 0x7F);
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    const bool nameByte = letter || (c >= '0' && c <= '9') || c == '.' || c == '-';
    const bool plain = single && c != '<' && c != '&' && c != 0x7F;
    std::uint8_t classes = 0;
    if (blank) classes |= kBlank;
    if (letter) classes |= kNameStart;
    if (nameByte) classes |= kName;
    if (single) classes |= kChar;
    if (plain && c != ']') classes |= kTextPlain;
    if (plain && c != '"' && c != '\'' && (!blank || c == ' ')) classes |= kValuePlain;
    if (blank || c == '>' || c == '"' || c == '\'') classes |= kTagStop;
    if (c >= 0x80) classes |= kHigh;
    table[static_cast<std::size_t>(c)] = classes;
  }
  return table;
}
inline constexpr std::array<std::uint8_t, 256> kXmlByteClasses = makeXmlByteClasses();

// Whether the byte is of any of the classes.
constexpr bool xmlByteIs(unsigned char c, std::uint8_t classes) { return (kXmlByteClasses[c] & classes) != 0; }

// Whether the well-formed UTF-8 sequence of length bytes at at is U+FFFE or U+FFFF, which
// XML's character range leaves out (the other code points beyond ASCII are all in it).
constexpr bool isXmlNoncharacter(const unsigned char* at, int length) {
  return length == 3 && at[0] == 0xEF && at[1] == 0xBF && at[2] >= 0xBE;
}

// The length of the one character that XML allows at at (1 to 4 bytes), 0 where there is none
// (a control character, a malformed sequence, U+FFFE, U+FFFF), -1 where the text ends inside
// its sequence.
inline int xmlCharLength(const unsigned char* at, const unsigned char* end) {
  if (*at < 0x80) return xmlByteIs(*at, xml_bytes::kChar) ? 1 : 0;
  const int length = utf8SequenceLength(at, end);
  return isXmlNoncharacter(at, length) ? 0 : length;
}

// The first byte from at on that is no printable ASCII character (0x20-0x7F, kChar but for
// tab, line feed and carriage return) or that is one of the four stops (which may repeat);
// end where there is none. Sixteen bytes are looked at at a time where the machine has SSE2.
// Inline: the fast check of plain content runs it on every run of text and attribute value,
// most of them a few bytes long, with stops known when it is compiled.
inline const unsigned char* xmlPrintableEnd(const unsigned char* at, const unsigned char* end, char first,
                                            char second, char third, char fourth) {
#if defined(__SSE2__)
  // Compared as signed bytes, 0x80-0xFF lie below 0x20 too.
  const __m128i belowSpace = _mm_set1_epi8(0x20);
  const __m128i stop1 = _mm_set1_epi8(first), stop2 = _mm_set1_epi8(second), stop3 = _mm_set1_epi8(third),
                stop4 = _mm_set1_epi8(fourth);
  while (end - at >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i stopped =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, stop1), _mm_cmpeq_epi8(bytes, stop2)),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, stop3), _mm_cmpeq_epi8(bytes, stop4)));
    const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi8(bytes, belowSpace), stopped));
    if (mask != 0) return at + __builtin_ctz(static_cast<unsigned>(mask));
    at += 16;
  }
#endif
  for (; at < end && *at >= 0x20 && *at < 0x80; ++at) {
    const char c = static_cast<char>(*at);
    if (c == first || c == second || c == third || c == fourth) break;
  }
  return at;
}

// The same with stops of one to four bytes.
const unsigned char* xmlPrintableEnd(const unsigned char* at, const unsigned char* end, std::string_view stops);

// Blanks: the end of the run of them from at on.
const unsigned char* xmlBlanksEnd(const unsigned char* at, const unsigned char* end);

// A name of ASCII letters, digits, "_", "." and "-", beginning with a letter or "_", with at
// most one colon between two such parts: its end, end where the text ends before what
// follows the name, nullptr where there is no such name at at. Inline: the fast check of
// plain content reads a few names in every cell.
inline const unsigned char* xmlNameEnd(const unsigned char* at, const unsigned char* end) {
  for (int part = 0; part < 2; ++part) {
    if (at == end) return end;
    if (!xmlByteIs(*at, xml_bytes::kNameStart)) return nullptr;
    ++at;
    while (at != end && xmlByteIs(*at, xml_bytes::kName)) ++at;
    if (at == end || *at != ':' || part == 1) break;
    ++at;
  }
  return at;
}

// The bodies whose runs of characters may be passed over without expat (xml_run_trim.h).
enum class XmlBody { kComment, kInstruction, kSection };

// The end of the run of characters that a body allows, from at on. Only what is certainly a
// character counts: anything xmlCharLength refuses or can't tell ends the run, and expat
// judges it. The body's end is never in a run, nor a byte that may begin it where the bytes
// after it are not known (the end of a comment is "--", of an instruction "?>", of a section
// "]]>"): such a byte stands in a run only where the bytes after it can't complete the end,
// even with a space after them.
const unsigned char* xmlBodyRunEnd(XmlBody body, const unsigned char* at, const unsigned char* end);

// What the markup at a "<" is, told by the bytes from the "<" on.
enum class XmlMarkup {
  kStartTag,
  kEndTag,
  kComment,      // "<!--"
  kInstruction,  // "<?"
  kSection,      // "<![CDATA["
  kDeclaration,  // "<!" and anything else: a document type declaration, or a fault
  kUnknown,      // the bytes end before they tell
};
XmlMarkup xmlMarkupAt(std::string_view fromOpen);
// The bytes that open and close a comment, an instruction or a section ("" for the rest).
std::string_view xmlMarkupOpening(XmlMarkup markup);
std::string_view xmlMarkupClosing(XmlMarkup markup);

// From within a start tag, after its name: the offset of the ">" or "<" that ends it, outside
// quoted values, or npos where the text ends first.
std::size_t xmlTagEnd(std::string_view text, std::size_t from);

}  // namespace xs
