#include "xml/xml_escape.h"

#include <cstddef>

#include "base/utf8.h"
#include "xml/xml_lex.h"

namespace xs {

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

// Bytes written unchanged: printable ASCII other than the five escaped characters, and DEL,
// which lies inside the XML character range.
constexpr bool isPlainAscii(unsigned char byte) {
  return byte >= 0x20 && byte < 0x80 && byte != '&' && byte != '<' && byte != '>' &&
         byte != '"' && byte != '\'';
}


}  // namespace

void appendAttribute(std::string& out, std::string_view prefix, std::string_view localName,
                     std::string_view value) {
  out += ' ';
  if (!prefix.empty()) {
    out += prefix;
    out += ':';
  }
  out += localName;
  out += "=\"";
  appendEscaped(out, value);
  out += '"';
}

void appendEscaped(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t run = i;
    while (run < text.size() && isPlainAscii(static_cast<unsigned char>(text[run]))) ++run;
    out.append(text.substr(i, run - i));
    i = run;
    if (i == text.size()) break;

    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      switch (byte) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&#34;"; break;
        case '\'': out += "&#39;"; break;
        case '\t': out += "&#x9;"; break;
        case '\n': out += "&#xA;"; break;
        case '\r': out += "&#xD;"; break;
        default: out += kReplacementCharacter; break;  // other C0 controls
      }
      ++i;
      continue;
    }

    const auto* at = reinterpret_cast<const unsigned char*>(text.data()) + i;
    const int length = utf8SequenceLength(at, at + (text.size() - i));
    if (length <= 0) {
      // Each byte that starts no well-formed sequence (a truncated one included) becomes one
      // replacement character.
      out += kReplacementCharacter;
      ++i;
      continue;
    }
    // A code point outside the XML character range becomes one replacement character.
    if (isXmlNoncharacter(at, length)) {
      out += kReplacementCharacter;
    } else {
      out.append(text.substr(i, static_cast<std::size_t>(length)));
    }
    i += static_cast<std::size_t>(length);
  }
}

}  // namespace xs
