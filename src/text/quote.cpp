#include "text/quote.h"

#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>

#include "base/ascii.h"
#include "base/control_escape.h"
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
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    std::int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) {
      // Each byte of an invalid sequence on its own.
      out += "\\x";
      appendHex(out, bytes[start], 2);
      i = start + 1;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      default: break;
    }
    bool printable = c < 0x80 ? (c >= 0x20 && c < 0x7F) : isPrintable(c);
    if (printable) {
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    } else if (c < 0x80) {
      appendControlEscape(out, static_cast<unsigned char>(c));
    } else if (c < 0x10000) {
      out += "\\u";
      appendHex(out, static_cast<std::uint32_t>(c), 4);
    } else {
      out += "\\U";
      appendHex(out, static_cast<std::uint32_t>(c), 8);
    }
  }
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
