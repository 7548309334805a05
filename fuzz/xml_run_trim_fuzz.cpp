// Fuzz target for the cutting of long runs before expat: a document (raw bytes, or, when the
// first byte is odd, pieces of markup chosen by the bytes) is parsed in pieces of a chosen
// size, with nothing cut and with runs cut from a chosen length on, with or without the
// handler reading text. Both parses must report the same tags at the same offsets with the
// same attributes, and end alike: with success and the same text, or with the same failure text
// (the same line).

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "support/xml_events.h"
#include "xml/xml.h"

using namespace xs;

namespace {

constexpr std::string_view kPieces[] = {
    "<a>", "</a>", "<b x='1' y=\">\"/>", "<c\n  z='a b'\n>", "</c >", "text", " ", "  \t ", "\n", "\r\n", "\r",
    "<!--", "-->", "-", "--", "<?pi", "<?xml", " version='1.0'", "?>", "?", "<![CDATA[", "]]>", "]", ">", "<",
    "&amp;", "&#65;", "\xC3\xA9", "\xF0\x9D\x84\x9E", "\xEF\xBF\xBF", "\x01", "\xC3", "<!DOCTYPE a>", "'", "\"",
    "        ", "----", "????", "]]]]", "\n\n\n\n",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const bool pieces = (data[0] & 1) != 0;
  const bool text = (data[0] & 2) != 0;
  const std::size_t piece = 1 + data[1] % 64;
  const std::size_t minRun = 1 + data[2] % 32;
  std::string document = "<r>";
  for (std::size_t i = 3; i < size; ++i) {
    if (pieces) {
      document += kPieces[data[i] % std::size(kPieces)];
    } else {
      document += static_cast<char>(data[i]);
    }
  }
  document += "</r>";
  // The same pieces: where expat reports the text before a fault depends on them.
  const auto expected = xmlEventsInPieces(document, piece, text, {.runTrim = 0});
  const auto trimmed = xmlEventsInPieces(document, piece, text, {.runTrim = minRun});
  if (trimmed != expected) __builtin_trap();
  return 0;
}
