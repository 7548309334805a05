#include "text/quote.h"

#include <cstdint>

#include "base/ascii.h"
#include "base/control_escape.h"
#include "text/code_points.h"
#include "text/icu_library.h"

namespace xs {

namespace {

// Whether a code point beyond ASCII is shown as it is. Without ICU (the text is then most
// likely a failure about loading it) every such code point is written as an escape.
bool isPrintable(UChar32 c) {
  auto loaded = icu();
  return loaded && (*loaded)->u_isprint(c) != 0 && c != 0xA0;
}

}  // namespace

std::string quoteText(std::string_view text) {
  std::string out = "\"";
  forEachCodePoint(text, [&out](UChar32 c, std::string_view bytes) {
    if (c < 0) {
      // Each byte of an invalid sequence on its own.
      for (const char byte : bytes) {
        out += "\\x";
        appendHex(out, static_cast<unsigned char>(byte), 2);
      }
      return;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      return;
    }
    const bool printable = c < 0x80 ? (c >= 0x20 && c < 0x7F) : isPrintable(c);
    if (printable) {
      out.append(bytes);
    } else if (c < 0x80) {
      appendControlEscape(out, static_cast<unsigned char>(c));
    } else if (c < 0x10000) {
      out += "\\u";
      appendHex(out, static_cast<std::uint32_t>(c), 4);
    } else {
      out += "\\U";
      appendHex(out, static_cast<std::uint32_t>(c), 8);
    }
  });
  out += '"';
  return out;
}

std::string quoteUnlessPlain(std::string_view text) {
  std::string quoted = quoteText(text);
  bool plain = !text.empty() && quoted.size() == text.size() + 2 &&
               text.find(' ') == std::string_view::npos;
  return plain ? std::string(text) : quoted;
}

Result<std::string> quoteShownText(std::string_view text) {
  if (!isAscii(text)) {
    if (auto loaded = icu(); !loaded) return std::unexpected(loaded.error());
  }
  return quoteUnlessPlain(text);
}

}  // namespace xs
