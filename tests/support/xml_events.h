#pragma once
// A parse of a document in pieces, recorded as one comparable list: every tag with its depth,
// offsets and attributes, the text where the handler reads it, and the outcome. Shared by the
// tests and the fuzz target of the cutting of long runs, which compare such lists.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xml/xml.h"

namespace xs {

class XmlEventLog : public XmlHandler {
 public:
  explicit XmlEventLog(bool text) { receivesText = text; }
  std::vector<std::string> events;
  void onStart(const XmlTag& tag) override {
    std::string event = "start " + std::string(tag.name) + " " + std::to_string(tag.depth) + " " +
                        std::to_string(tag.begin) + "-" + std::to_string(tag.end);
    for (std::size_t i = 0; i < tag.attributeCount(); ++i) {
      event += " " + std::string(tag.attributeName(i)) + "=[" + std::string(tag.attributeValue(i)) + "]";
    }
    events.push_back(event);
  }
  void onEnd(const XmlTag& tag) override {
    events.push_back("end " + std::string(tag.name) + " " + std::to_string(tag.begin) + "-" +
                     std::to_string(tag.end));
  }
  void onText(std::string_view text) override {
    if (events.empty() || !events.back().starts_with("text ")) events.push_back("text ");
    events.back().append(text);
  }
};

// The events and the outcome ("ok" or the failure text) of parsing document in pieces of the
// given size with a parser made with options; given, where asked for, receives the bytes
// expat was given. After a failure the
// text is left out: how much of the text before a fault expat reports depends on where its
// pieces end, so only the tags and the failure count then.
inline std::vector<std::string> xmlEventsInPieces(std::string_view document, std::size_t piece, bool text,
                                                  const XmlParserOptions& options, std::uint64_t* given = nullptr) {
  XmlEventLog log(text);
  XmlStreamParser parser(log, options);
  std::size_t offset = 0;
  Status status;
  do {
    const std::size_t length = std::min(piece, document.size() - offset);
    auto buffer = parser.buffer(length);
    if (!buffer) return {"buffer failed"};
    std::copy_n(document.data() + offset, length, buffer->data());
    offset += length;
    status = parser.parse(length, offset == document.size());
  } while (status && offset < document.size());
  if (given != nullptr) *given = parser.bytesGiven();
  log.events.push_back(status ? "ok" : "failed: " + status.error().text);
  if (!status) std::erase_if(log.events, [](const std::string& event) { return event.starts_with("text "); });
  return log.events;
}

}  // namespace xs
