#pragma once
// Runs a document through the parser alone, and through the parser with an
// XmlContentScanner taking the content of one element, as the worksheet check does, so that
// the two can be compared. Header-only and free of the test framework: the fuzz target uses
// it too.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "xml/xml.h"
#include "xml/xml_content_scan.h"

namespace xs {

// Which tags a recorder is given, and which of them briefly (with one attribute only).
struct TagDepths {
  int maxDepth = std::numeric_limits<int>::max();
  int maxEndDepth = std::numeric_limits<int>::max();
  int briefDepth = std::numeric_limits<int>::max();
  std::string_view briefAttribute;
};

// Writes every tag it is given as a line.
class TagRecorder : public XmlHandler {
 public:
  explicit TagRecorder(const TagDepths& depths) {
    maxDepth = depths.maxDepth;
    maxEndDepth = depths.maxEndDepth;
    briefDepth = depths.briefDepth;
    briefAttribute = depths.briefAttribute;
  }
  std::vector<std::string> lines;
  // The end of the first start tag named contentOwner, as the parser reported it.
  std::string contentOwner;
  std::uint64_t ownerStartEnd = 0;

  void onStart(const XmlTag& tag) override {
    std::string line = "start " + std::string(std::string_view(tag.name)) + " " +
                       std::to_string(tag.depth) + " " + std::to_string(tag.begin) + "-" +
                       std::to_string(tag.end);
    for (std::size_t i = 0; i < tag.attributeCount(); ++i) {
      line += " " + std::string(tag.attributeName(i)) + "=" + std::string(tag.attributeValue(i));
    }
    lines.push_back(line);
    if (ownerStartEnd == 0 && tag.name == contentOwner) ownerStartEnd = tag.end;
  }
  void onBriefStart(const XmlBriefTag& tag) override {
    std::string line = "brief " + std::string(tag.name) + " " + std::to_string(tag.depth) + " " +
                       std::to_string(tag.begin) + "-" + std::to_string(tag.end) + " " +
                       std::string(briefAttribute);
    line += tag.hasValue ? "=" + std::string(tag.value) : " absent";
    lines.push_back(line);
    if (ownerStartEnd == 0 && tag.name == contentOwner) ownerStartEnd = tag.end;
  }
  void onEnd(const XmlTag& tag) override {
    lines.push_back("end " + std::string(std::string_view(tag.name)) + " " +
                    std::to_string(tag.depth) + " " + std::to_string(tag.begin) + "-" +
                    std::to_string(tag.end));
  }
};

// Pieces of content inside the subset and just outside it, for building random contents.
inline constexpr std::string_view kContentPieces[] = {
    "<row>", "</row>", "<c r=\"A1\">", "<c r='B2' s=\"1\"/>", "</c>", "<v>", "</v>", "12", " ",
    "\n", "\r", "\t", "é", "𝄞", "&amp;", "&lt;", "&", ";", "#", "]", "]]", ">", "<", "/", "=",
    "\"", "'", "<!--", "-->", "<![CDATA[", "<?", "?>", "a", ":", "x:", "<x:c>", "</x:c>",
    "\xC3", "\xA9", "\xEF\xBF\xBE", "\x01", "\x7F", "</sheetData>", "<sheetData>", "r=\"1\"",
};

struct ContentScanRun {
  // The parser alone.
  bool parsed = false;
  std::vector<std::string> lines;
  // With the scanner: kEnded when the scanner took the content and the parser accepted the
  // rest; kMore when the parser refused the rest; kUnsure when the scanner was unsure. Also
  // kUnsure when the parser did not report the owner's start tag at contentStart.
  XmlContentScanner::Outcome scanned = XmlContentScanner::Outcome::kUnsure;
  std::vector<std::string> scannedLines;
};

// The parser reads document[0, contentStart), which must end with the start tag of an element
// named owner at depth baseDepth - 1; then the scanner reads on until that element's content
// ends, and the parser reads the rest. Every reader gets the text in pieces of the given size,
// and reports the tags that depths says; every parser is made with options.
inline ContentScanRun runContentScan(std::string_view document, std::size_t contentStart,
                                     const std::string& owner, int baseDepth, std::size_t piece,
                                     const TagDepths& depths, const XmlParserOptions& options = {}) {
  ContentScanRun run;
  {
    TagRecorder alone(depths);
    run.parsed = static_cast<bool>(parseXml(document, alone, options));
    run.lines = std::move(alone.lines);
  }

  TagRecorder recorder(depths);
  recorder.contentOwner = owner;
  XmlStreamParser parser(recorder, options);
  auto feed = [&](std::string_view text, bool last) {
    do {
      const std::size_t size = std::min(piece, text.size());
      auto buffer = parser.buffer(size);
      if (!buffer) return false;
      std::memcpy(buffer->data(), text.data(), size);
      text.remove_prefix(size);
      if (!parser.parse(size, last && text.empty())) return false;
    } while (!text.empty());
    return true;
  };
  // As the worksheet check does: the parser reports all that the text so far holds, whatever
  // it held back, before the scanner takes over.
  if (!feed(document.substr(0, contentStart), false) || !parser.flush() ||
      recorder.ownerStartEnd != contentStart) {
    return run;
  }
  XmlContentScanner scanner(recorder, baseDepth);
  std::string carried;
  std::size_t at = contentStart;  // the next byte to hand over
  for (;;) {
    const std::size_t size = std::min(piece, document.size() - at);
    const std::string text = carried + std::string(document.substr(at, size));
    const std::uint64_t textBegin = at - carried.size();
    at += size;
    const auto step = scanner.scan(text, textBegin, at == document.size());
    if (step.outcome == XmlContentScanner::Outcome::kUnsure) return run;
    if (step.outcome == XmlContentScanner::Outcome::kMore) {
      carried = text.substr(step.consumed);
      continue;
    }
    const std::uint64_t contentEnd = textBegin + step.consumed;
    parser.skip(contentEnd - contentStart);
    const bool accepted = feed(document.substr(contentEnd), true);
    run.scanned = accepted ? XmlContentScanner::Outcome::kEnded : XmlContentScanner::Outcome::kMore;
    run.scannedLines = std::move(recorder.lines);
    return run;
  }
}

}  // namespace xs
