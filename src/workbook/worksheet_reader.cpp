#include "workbook/worksheet_reader.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/xml_space.h"
#include "text/encodings.h"
#include "workbook/part_reader.h"
#include "workbook/worksheet_scanner.h"
#include "xml/xml_content_scan.h"
#include "zip/inflate_stream.h"
#include "zip/splice_keep.h"

namespace xs {

namespace {

// How much of the original text a stream keeps for the splice, at most.
constexpr std::size_t kMaxHeadKept = std::size_t{8} << 20;
constexpr std::size_t kMaxTailKept = std::size_t{16} << 20;

// How far into the text the XML declaration that names the encoding may reach.
constexpr std::size_t kMaxDeclaration = std::size_t{64} << 10;

// The start of the Strict namespace names: text holding it is read through the whole-text
// path, which replaces them.
constexpr std::string_view kStrictMark = "http://purl.oclc.org/ooxml/";

// Finds kStrictMark in a text that arrives in pieces, across their edges too.
class StrictMarkFinder {
 public:
  bool found(std::string_view piece) {
    if (!carry_.empty()) {
      std::string edge = carry_;
      edge.append(piece.substr(0, kStrictMark.size() - 1));
      if (edge.find(kStrictMark) != std::string::npos) return true;
    }
    if (memmem(piece.data(), piece.size(), kStrictMark.data(), kStrictMark.size()) != nullptr) {
      return true;
    }
    const std::size_t keep = kStrictMark.size() - 1;
    if (piece.size() >= keep) {
      carry_.assign(piece.substr(piece.size() - keep));
    } else {
      carry_.append(piece);
      if (carry_.size() > keep) carry_.erase(0, carry_.size() - keep);
    }
    return false;
  }

 private:
  std::string carry_;
};

// How many candidates for sheetData's start tag are offered to the parser before the rest of
// the sheet is left to it alone.
constexpr int kMaxHandOverTries = 4;

// Where the next piece of text may hand over to the content scanner: just after the start
// tag of a sheetData element (of any prefix) that is no empty-element tag (kFound), or where a
// tag cut at the piece's end begins (kHold: that rest comes again with the next piece).
// Nothing here is trusted: the parser, given the text up to a kFound point, must report that
// very tag there.
struct SheetDataStart {
  enum Kind { kFound, kHold, kNone } kind = kNone;
  std::size_t at = 0;
};

SheetDataStart findSheetDataStart(std::string_view text) {
  constexpr std::string_view kName = "sheetData";
  constexpr std::size_t kMaxPrefix = 64;
  auto isNameByte = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.' || c == '-';
  };
  for (std::size_t from = 0;;) {
    const std::size_t at = text.find(kName, from);
    if (at == std::string_view::npos) break;
    from = at + 1;
    std::size_t open = at;  // where "<" is
    if (at > 0 && text[at - 1] == ':') {
      open = at - 1;
      while (open > 0 && at - open <= kMaxPrefix && isNameByte(text[open - 1])) --open;
      if (open == at - 1) continue;
    }
    if (open == 0 || text[open - 1] != '<') continue;
    --open;
    std::size_t p = at + kName.size();
    if (p == text.size()) return {SheetDataStart::kHold, open};
    if (text[p] != '>' && !isXmlSpace(text[p])) continue;
    char quote = 0;
    for (; p < text.size(); ++p) {
      const char c = text[p];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>' || c == '<') {
        break;
      }
    }
    if (p == text.size()) return {SheetDataStart::kHold, open};
    if (text[p] != '>' || text[p - 1] == '/') continue;
    return {SheetDataStart::kFound, p + 1};
  }
  const std::size_t open = text.rfind('<');
  if (open != std::string_view::npos && text.find('>', open) == std::string_view::npos) {
    return {SheetDataStart::kHold, open};
  }
  return {};
}

}  // namespace

Status loadWorksheetText(const Workbook& workbook, Worksheet& sheet) {
  auto text = readPartText(workbook, sheet.partName);
  if (!text) return std::unexpected(text.error());
  sheet.xml = std::move(*text);
  if (sheet.xml.empty()) {
    setEmptyWorksheet(sheet);
    return {};
  }
  HeldText held{&sheet.xml, 0};
  WorksheetScanner scanner(sheet, held);
  if (auto parsed = parseXml(sheet.xml, scanner); !parsed) return parsed;
  if (!scanner.cellFailure) return scanner.cellFailure;
  sheet.spans.size = sheet.xml.size();
  setNewExtLstTags(sheet);
  return {};
}

Result<StreamOutcome> streamWorksheet(const ZipEntry& entry, Worksheet& sheet, std::size_t window,
                                      bool scanContent) {
  auto inflater = EntryInflater::open(entry, /*recordBlocks=*/true);
  if (!inflater) return std::unexpected(inflater.error());
  if (entry.uncompressedSize == 0) {
    // Checked like any entry: an empty part is an empty worksheet.
    auto got = inflater->read({});
    if (!got) return std::unexpected(got.error());
    setEmptyWorksheet(sheet);
    sheet.streamed = StreamedText{};
    return StreamOutcome::kDone;
  }

  StreamedText kept;
  kept.tailKept = true;
  // Room for the kept tail, bounded: pages are only taken where it grows into them.
  kept.tail.reserve(std::min<std::uint64_t>(entry.uncompressedSize, kMaxTailKept + window));
  bool headDone = false;
  HeldText held{&kept.tail, 0};
  WorksheetScanner scanner(sheet, held);
  XmlStreamParser parser(scanner);
  StrictMarkFinder strict;
  std::optional<Failure> xmlFailure;  // reported once the data is known to be sound
  bool encodingKnown = false;

  // Where the text goes: the parser until sheetData's content begins, then the content
  // scanner until it ends, then the parser again.
  enum class Phase { kBeforeContent, kContent, kParser };
  Phase phase = scanContent ? Phase::kBeforeContent : Phase::kParser;
  std::optional<XmlContentScanner> content;  // set once sheetData's content began
  std::uint64_t contentBegin = 0;
  int handOverTries = 0;  // candidates for sheetData's start tag the parser did not confirm
  // Each piece is inflated after what the last one left over (a tag cut at its end).
  const std::size_t carryLimit = XmlContentScanner::kMaxToken;
  std::unique_ptr<char[]> buffer(new char[carryLimit + window]);
  std::size_t carry = 0;

  bool endFed = false;  // whether the parser was told that the document ends
  auto feed = [&](std::string_view text, bool last) -> Status {
    endFed = endFed || last;
    if (xmlFailure || parser.stopped()) return {};
    auto space = parser.buffer(text.size());
    if (!space) return std::unexpected(space.error());
    if (!text.empty()) std::memcpy(space->data(), text.data(), text.size());
    if (auto parsed = parser.parse(text.size(), last); !parsed) xmlFailure = parsed.error();
    return {};
  };

  while (!inflater->finished()) {
    // No larger than what is left: a small text gets a small buffer.
    const std::uint64_t left = entry.uncompressedSize - inflater->produced();
    const std::size_t size = std::max<std::uint64_t>(1, std::min<std::uint64_t>(window, left));
    // Once the parser reads all that is left, the text is inflated straight into its buffer.
    const bool direct = phase == Phase::kParser && carry == 0 && !xmlFailure && !parser.stopped();
    char* into = buffer.get() + carry;
    if (direct) {
      auto space = parser.buffer(size);
      if (!space) return std::unexpected(space.error());
      into = space->data();
    }
    auto got = inflater->read(std::span<unsigned char>(reinterpret_cast<unsigned char*>(into), size));
    if (!got) return std::unexpected(got.error());
    const std::string_view piece(into, *got);
    if (strict.found(piece)) return StreamOutcome::kNeedsWholeText;

    if (!headDone) kept.head.append(piece);
    if (!encodingKnown) {
      // The encoding is told by the first bytes, the XML declaration's included; a
      // declaration longer than the bound is left to the whole-text path.
      const std::string_view head = kept.head;
      const bool declarationOpen =
          head.starts_with("<?xml") && head.find("?>") == std::string_view::npos;
      if (inflater->finished() || (head.size() >= 5 && !declarationOpen)) {
        encodingKnown = true;
        if (!isUtf8Xml(head)) return StreamOutcome::kNeedsWholeText;
      } else if (head.size() >= kMaxDeclaration) {
        return StreamOutcome::kNeedsWholeText;
      }
    }
    if (kept.tailKept) kept.tail.append(piece);

    const bool last = inflater->finished();
    const std::string_view text = direct ? piece : std::string_view(buffer.get(), carry + *got);
    const std::uint64_t textBegin = inflater->produced() - text.size();
    carry = 0;
    std::size_t at = 0;  // text[0, at) is dealt with
    // Keeps text[at, end) for the next piece.
    auto carryRest = [&] {
      carry = text.size() - at;
      std::memmove(buffer.get(), text.data() + at, carry);
      at = text.size();
    };
    while (phase == Phase::kBeforeContent && at < text.size()) {
      const SheetDataStart found = findSheetDataStart(text.substr(at));
      if (found.kind == SheetDataStart::kFound) {
        if (auto fed = feed(text.substr(at, found.at), false); !fed) return std::unexpected(fed.error());
        at += found.at;
        // The parser may still hold back the tag's last token: it must have reported all
        // that the text so far holds before the scanner takes over.
        if (!xmlFailure && scanner.sheetDataStartEnd == 0) {
          if (auto flushed = parser.flush(); !flushed) xmlFailure = flushed.error();
        }
        if (!xmlFailure && scanner.sheetDataStartEnd == textBegin + at) {
          phase = Phase::kContent;
          content.emplace(scanner, 2);
          contentBegin = textBegin + at;
        } else if (xmlFailure || scanner.sheetDataStartEnd != 0 ||
                   ++handOverTries == kMaxHandOverTries) {
          // The parser saw sheetData elsewhere, or the candidates lie inside other markup (a
          // comment, say), where each flush would parse that markup again: read on without.
          phase = Phase::kParser;
        }
      } else if (found.kind == SheetDataStart::kHold && !last &&
                 text.size() - (at + found.at) <= carryLimit) {
        if (auto fed = feed(text.substr(at, found.at), false); !fed) return std::unexpected(fed.error());
        at += found.at;
        carryRest();
      } else {
        if (auto fed = feed(text.substr(at), last); !fed) return std::unexpected(fed.error());
        at = text.size();
      }
    }
    if (phase == Phase::kContent && (at < text.size() || last)) {
      const auto step = content->scan(text.substr(at), textBegin + at, last);
      if (step.outcome == XmlContentScanner::Outcome::kUnsure || !scanner.cellFailure) {
        return StreamOutcome::kScanAgain;
      }
      at += step.consumed;
      if (step.outcome == XmlContentScanner::Outcome::kMore) {
        carryRest();
      } else {
        phase = Phase::kParser;
        parser.skip(textBegin + at - contentBegin);
      }
    }
    if (direct) {
      endFed = last;
      if (auto parsed = parser.parse(*got, last); !parsed) xmlFailure = parsed.error();
    } else if ((phase == Phase::kParser && at < text.size()) || (last && !endFed)) {
      if (auto fed = feed(text.substr(at), last); !fed) return std::unexpected(fed.error());
    }
    if (scanner.extLstLost) return StreamOutcome::kNeedsWholeText;
    if (xmlFailure && content) return StreamOutcome::kScanAgain;

    const auto& blocks = inflater->blocks();
    // The head ends where the splice may start copying after the root start tag, or at the
    // bound.
    if (!headDone && sheet.spans.rootStartEnd > 0) {
      if (auto end = spliceHeadEnd(blocks, sheet.spans.rootStartEnd, kept.head.size())) {
        kept.head.resize(*end);
        headDone = true;
      }
    }
    if (!headDone && kept.head.size() >= kMaxHeadKept) {
      kept.head.resize(kMaxHeadKept);
      headDone = true;
    }
    if (kept.tailKept) {
      const std::uint64_t limit = scanner.extLstSeen ? scanner.extLstStart : scanner.lastTagEnd;
      const std::uint64_t keepFrom = spliceTailStart(blocks, limit);
      // What lies before keepFrom is dropped once it is as long as what is kept (or at the
      // end), so that each byte is moved about once, not once per piece.
      std::uint64_t dropped = keepFrom > held.begin ? keepFrom - held.begin : 0;
      if (dropped > 0 && (2 * dropped >= kept.tail.size() || inflater->finished())) {
        kept.tail.erase(0, dropped);
        held.begin = keepFrom;
        dropped = 0;
      }
      if (kept.tail.size() - dropped > kMaxTailKept) {
        kept.tailKept = false;
        std::string().swap(kept.tail);
      }
    }
  }
  if (xmlFailure) return std::unexpected(*xmlFailure);
  if (!scanner.cellFailure) return std::unexpected(scanner.cellFailure.error());
  if (scanner.extLstLost) return StreamOutcome::kNeedsWholeText;
  sheet.spans.size = inflater->produced();
  setNewExtLstTags(sheet);
  kept.tailBegin = held.begin;
  kept.contentScanned = content.has_value();
  kept.blocks = inflater->takeBlocks();
  sheet.streamed = std::move(kept);
  return StreamOutcome::kDone;
}

}  // namespace xs
