/*
 * Walks the text by code point and copies, escapes or replaces each one.
 */
#include "text/json.h"

#include "text/code_points.h"

namespace xs {

void appendJsonString(std::string& out, std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += '"';
  forEachCodePoint(text, [&out](UChar32 c, std::string_view bytes) {
    if (c < 0) {
      out += "\\ufffd";  // an ill-formed sequence's maximal subpart
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out += kDigits[c >> 4];
      out += kDigits[c & 0xF];
    } else {
      out.append(bytes);
    }
  });
  out += '"';
}

}  // namespace xs
