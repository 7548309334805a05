// Fuzz target for the cutting of long runs before expat: a document (raw bytes, or, when the
// first byte is odd, pieces of markup chosen by the bytes) is parsed in pieces of a chosen
// size, with nothing cut and with runs cut from a chosen length on, with or without the
// handler reading text. Both parses must report the same tags at the same offsets with the
// same attributes, and end alike: with success and the same text, or with the same failure text
// (the same line).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "xml/xml.h"

using namespace xs;

namespace {

constexpr std::string_view kPieces[] = {
    "<a>", "</a>", "<b x='1' y=\">\"/>", "<c\n  z='a b'\n>", "</c >", "text", " ", "  \t ", "\n", "\r\n", "\r",
    "<!--", "-->", "-", "--", "<?pi", "<?xml", " version='1.0'", "?>", "?", "<![CDATA[", "]]>", "]", ">", "<",
    "&amp;", "&#65;", "\xC3\xA9", "\xF0\x9D\x84\x9E", "\xEF\xBF\xBF", "\x01", "\xC3", "<!DOCTYPE a>", "'", "\"",
    "        ", "----", "????", "]]]]", "\n\n\n\n",
};

class Log : public XmlHandler {
 public:
  explicit Log(bool text) { receivesText = text; }
  std::vector<std::string> events;
  void onStart(const XmlTag& tag) override {
    std::string event = "<" + std::string(tag.name) + " " + std::to_string(tag.depth) + " " +
                        std::to_string(tag.begin) + " " + std::to_string(tag.end);
    for (std::size_t i = 0; i < tag.attributeCount(); ++i) {
      event += " " + std::string(tag.attributeName(i)) + "=" + std::string(tag.attributeValue(i));
    }
    events.push_back(event);
  }
  void onEnd(const XmlTag& tag) override {
    events.push_back("/" + std::string(tag.name) + " " + std::to_string(tag.begin) + " " + std::to_string(tag.end));
  }
  void onText(std::string_view text) override {
    if (events.empty() || events.back()[0] != 't') events.push_back("t");
    events.back().append(text);
  }
};

std::vector<std::string> parse(std::string_view document, std::size_t piece, bool text) {
  Log log(text);
  XmlStreamParser parser(log);
  std::size_t offset = 0;
  Status status;
  do {
    const std::size_t length = std::min(piece, document.size() - offset);
    auto buffer = parser.buffer(length);
    if (!buffer) return {"no buffer"};
    std::copy_n(document.data() + offset, length, buffer->data());
    offset += length;
    status = parser.parse(length, offset == document.size());
  } while (status && offset < document.size());
  log.events.push_back(status ? "ok" : status.error().text);
  if (!status) {
    // How much of the text before a fault expat reports depends on where its pieces end, which
    // cutting moves: only the tags and the failure count then.
    std::erase_if(log.events, [](const std::string& event) { return event[0] == 't'; });
  }
  return log.events;
}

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
  setXmlRunTrim(0);
  // The same pieces: where expat reports the text before a fault depends on them.
  const auto expected = parse(document, piece, text);
  setXmlRunTrim(minRun);
  const auto trimmed = parse(document, piece, text);
  setXmlRunTrim(kXmlRunTrimDefault);
  if (trimmed != expected) __builtin_trap();
  return 0;
}
