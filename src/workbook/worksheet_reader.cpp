#include "workbook/worksheet_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "text/encodings.h"
#include "workbook/part_reader.h"
#include "workbook/worksheet_handler.h"
#include "xml/xml.h"
#include "xml/xml_content_scan.h"
#include "xml/xml_search.h"
#include "zip/deflate_splice.h"
#include "zip/piece_source.h"
#include "zip/inflate_stream.h"
#include "zip/splice_keep.h"

namespace xs {

namespace {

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

// What one streamed read ends with: an outcome, or ScanAgain where the content scanner was
// used and the whole check is to be made again without it.
struct ScanAgain {};
using StreamEnd = std::variant<StreamOutcome, ScanAgain>;

// How many candidates for sheetData's start tag are offered to the parser before the rest of
// the sheet is left to it alone.
constexpr int kMaxHandOverTries = 4;

// One streamed read of a worksheet entry, one method per phase: open the entry (an empty
// one is an empty worksheet), then for each piece inflated: check it for the Strict mark and
// the encoding, keep it for the head and the tail, hand it to the parser until sheetData's
// content begins, to the content scanner until that ends, and to the parser again; trim the
// kept head and tail to what the splice needs; and finish with the findings.
class StreamedWorksheetReader {
 public:
  StreamedWorksheetReader(const ZipEntry& entry, Worksheet& sheet, bool scanContent, const StreamBounds& bounds,
                          CellCheck cells)
      : entry_(entry), sheet_(sheet), window_(bounds.window), bounds_(bounds), scanner_(sheet, held_, cells),
        parser_(scanner_, bounds.parser), phase_(scanContent ? Phase::kBeforeContent : Phase::kParser) {}
  StreamedWorksheetReader(const StreamedWorksheetReader&) = delete;
  StreamedWorksheetReader& operator=(const StreamedWorksheetReader&) = delete;

  Result<StreamEnd> run() {
    auto inflater = EntryInflater::open(entry_, /*recordBlocks=*/true, bounds_.blockSpacing);
    if (!inflater) return std::unexpected(inflater.error());
    if (entry_.uncompressedSize == 0) return readEmptyPart(*inflater);
    start();
    PieceSource::Options options;
    options.declaredSize = entry_.uncompressedSize;
    options.pieceSize = window_;
    options.front = kCarryLimit;
    options.budget = bounds_.threads;
    options.aheadFrom = bounds_.inflateAheadFrom;
    // The search for the Strict names goes with the inflate, on its thread where it has one;
    // the source owns the search.
    source_ = PieceSource::open(std::move(*inflater), options,
                                [strict = StrictMarkFinder()](std::string_view piece) mutable {
                                  return strict.found(piece);
                                });
    while (!finished()) {
      auto step = takePiece();
      if (!step) return std::unexpected(step.error());
      if (*step) return **step;
    }
    return finish();
  }

 private:
  // After a piece: nullopt reads on, an outcome ends the read with it.
  using Step = Result<std::optional<StreamEnd>>;
  // Where the text goes: the parser until sheetData's content begins, then the content
  // scanner until it ends, then the parser again.
  enum class Phase { kBeforeContent, kContent, kParser };
  // One piece of text as it is dealt with.
  struct Piece {
    std::string_view fresh;    // the bytes inflated just now
    std::string_view text;     // what the last piece left over (a tag cut at its end), then fresh
    std::uint64_t begin = 0;   // the offset of text in the document
    std::size_t at = 0;        // text[0, at) is dealt with
    bool direct = false;       // fresh was inflated straight into the parser's buffer
    bool last = false;         // the document ends with text
  };
  // The longest rest carried from one piece to the next.
  static constexpr std::size_t kCarryLimit = XmlContentScanner::kMaxToken;

  Result<StreamEnd> readEmptyPart(EntryInflater& inflater);
  void start();
  // The source's state after the pieces read so far.
  bool finished() const { return source_->finished(); }
  std::uint64_t produced() const { return source_->produced(); }
  const std::vector<DeflateBlockStart>& blocks() const { return source_->blocks(); }
  Step takePiece();
  Result<Piece> readPiece();
  bool encodingAllowsStreaming();
  Status handOver(Piece& piece);
  void confirmSheetDataStart(std::uint64_t end);
  bool scanRows(Piece& piece);
  Status feedParser(const Piece& piece);
  Status feed(std::string_view text, bool last);
  void carryRest(Piece& piece);
  void trimHead();
  std::uint64_t nextTagBound();
  void trimTail();
  Status readLostExtLst();
  Result<StreamEnd> finish();

  const ZipEntry& entry_;
  Worksheet& sheet_;
  const std::size_t window_;
  const StreamBounds bounds_;
  // Owns whatever thread inflates ahead, and all that thread touches.
  std::unique_ptr<PieceSource> source_;
  StreamedText kept_;
  bool headDone_ = false;
  HeldText held_{&kept_.tail, 0};
  WorksheetHandler scanner_;
  XmlStreamParser parser_;
  std::optional<Failure> xmlFailure_;  // reported once the data is known to be sound
  bool encodingKnown_ = false;
  Phase phase_;
  std::optional<XmlContentScanner> content_;  // set once sheetData's content began
  std::uint64_t contentBegin_ = 0;
  int handOverTries_ = 0;  // candidates for sheetData's start tag the parser did not confirm
  // Each piece is inflated after what the last one left over.
  std::unique_ptr<char[]> buffer_;
  std::size_t carry_ = 0;
  bool endFed_ = false;  // whether the parser was told that the document ends
  // The search for the first tag at or after the scanner's lastTagEnd, where the next tag
  // begins at the earliest.
  XmlNextTagSearch nextTag_;
};

Result<StreamEnd> StreamedWorksheetReader::readEmptyPart(EntryInflater& inflater) {
  // Checked like any entry: an empty part is an empty worksheet.
  auto got = inflater.read({});
  if (!got) return std::unexpected(got.error());
  setEmptyWorksheet(sheet_);
  sheet_.streamed = StreamedText{};
  return StreamOutcome::kDone;
}

void StreamedWorksheetReader::start() {
  kept_.tailKept = true;
  // Room for the kept tail, bounded: pages are only taken where it grows into them.
  kept_.tail.reserve(std::min<std::uint64_t>(entry_.uncompressedSize, bounds_.tailKept + window_));
  buffer_.reset(new char[kCarryLimit + std::min<std::uint64_t>(window_, entry_.uncompressedSize)]);
}

StreamedWorksheetReader::Step StreamedWorksheetReader::takePiece() {
  auto read = readPiece();
  if (!read) return std::unexpected(read.error());
  Piece& piece = *read;
  if (source_->marked()) return StreamOutcome::kNeedsWholeText;
  if (!headDone_) kept_.head.append(piece.fresh);
  if (!encodingKnown_ && !encodingAllowsStreaming()) return StreamOutcome::kNeedsWholeText;
  if (kept_.tailKept) kept_.tail.append(piece.fresh);

  if (phase_ == Phase::kBeforeContent) {
    if (auto handed = handOver(piece); !handed) return std::unexpected(handed.error());
  }
  if (phase_ == Phase::kContent && (piece.at < piece.text.size() || piece.last)) {
    if (!scanRows(piece)) return ScanAgain{};
  }
  if (auto fed = feedParser(piece); !fed) return std::unexpected(fed.error());
  if (xmlFailure_ && content_) return ScanAgain{};

  trimHead();
  trimTail();
  return std::optional<StreamEnd>();
}

// The next piece after what the last one left over. In place, it is inflated after that rest
// in the reader's buffer, or, once the parser reads all that is left, straight into the
// parser's buffer; ahead, the rest is put in the room before the piece.
Result<StreamedWorksheetReader::Piece> StreamedWorksheetReader::readPiece() {
  // No larger than what is left: a small text gets a small buffer.
  const std::size_t size = nextPieceSize(window_, entry_.uncompressedSize - source_->produced());
  Piece piece;
  const bool inPlace = source_->fillsRoom();
  piece.direct = inPlace && phase_ == Phase::kParser && carry_ == 0 && !xmlFailure_ && !parser_.stopped();
  char* room = buffer_.get() + carry_;
  if (piece.direct) {
    auto space = parser_.buffer(size);
    if (!space) return std::unexpected(space.error());
    room = space->data();
  }
  auto got = source_->next(std::span<char>(room, size));
  if (!got) return std::unexpected(got.error());
  char* into = got->data();
  if (!inPlace && carry_ > 0) std::memcpy(into - carry_, buffer_.get(), carry_);
  piece.fresh = std::string_view(into, got->size());
  piece.last = source_->finished();
  if (piece.direct) {
    piece.text = piece.fresh;
  } else {
    piece.text = std::string_view(inPlace ? buffer_.get() : into - carry_, carry_ + got->size());
  }
  piece.begin = source_->produced() - piece.text.size();
  carry_ = 0;
  return piece;
}

bool StreamedWorksheetReader::encodingAllowsStreaming() {
  // The encoding is told by the first bytes, the XML declaration's included; a declaration
  // longer than the bound is left to the whole-text path.
  const std::string_view head = kept_.head;
  if (finished() || !xmlDeclarationMayGoOn(head)) {
    encodingKnown_ = true;
    return isUtf8Xml(head);
  }
  return head.size() < kMaxDeclaration;
}

// Feeds the parser up to each candidate for sheetData's start tag, until one is confirmed
// or the candidates are given up.
Status StreamedWorksheetReader::handOver(Piece& piece) {
  while (phase_ == Phase::kBeforeContent && piece.at < piece.text.size()) {
    const std::string_view rest = piece.text.substr(piece.at);
    // Where the text may hand over to the content scanner: just after sheetData's start tag
    // (of any prefix), or where a tag cut at the piece's end begins, which comes again.
    const XmlStartTagFound found = findStartTagEnd(rest, "sheetData");
    if (found.kind == XmlStartTagFound::kFound) {
      if (auto fed = feed(rest.substr(0, found.at), false); !fed) return fed;
      piece.at += found.at;
      confirmSheetDataStart(piece.begin + piece.at);
    } else if (found.kind == XmlStartTagFound::kHold && !piece.last && rest.size() - found.at <= kCarryLimit) {
      if (auto fed = feed(rest.substr(0, found.at), false); !fed) return fed;
      piece.at += found.at;
      carryRest(piece);
    } else {
      if (auto fed = feed(rest, piece.last); !fed) return fed;
      piece.at = piece.text.size();
    }
  }
  return {};
}

// Hands over to the content scanner when the parser reports sheetData's start tag ending at
// end, the text fed to it so far ending there too.
void StreamedWorksheetReader::confirmSheetDataStart(std::uint64_t end) {
  // The parser may still hold back the tag's last token: it must have reported all that the
  // text so far holds before the scanner takes over.
  if (!xmlFailure_ && scanner_.sheetDataStartEnd == 0) {
    if (auto flushed = parser_.flush(); !flushed) xmlFailure_ = flushed.error();
  }
  if (!xmlFailure_ && scanner_.sheetDataStartEnd == end) {
    phase_ = Phase::kContent;
    content_.emplace(scanner_, 2);
    contentBegin_ = end;
  } else if (xmlFailure_ || scanner_.sheetDataStartEnd != 0 || ++handOverTries_ == kMaxHandOverTries) {
    // The parser saw sheetData elsewhere, or the candidates lie inside other markup (a
    // comment, say), where each flush would parse that markup again: read on without.
    phase_ = Phase::kParser;
  }
}

// Has the content scanner check the piece's rows; false where the check must be made again
// without it.
bool StreamedWorksheetReader::scanRows(Piece& piece) {
  const auto step = content_->scan(piece.text.substr(piece.at), piece.begin + piece.at, piece.last);
  if (step.outcome == XmlContentScanner::Outcome::kUnsure || !scanner_.cellFailure) return false;
  piece.at += step.consumed;
  if (step.outcome == XmlContentScanner::Outcome::kMore) {
    carryRest(piece);
  } else {
    phase_ = Phase::kParser;
    parser_.skip(piece.begin + piece.at - contentBegin_);
  }
  return true;
}

// Gives the parser the rest of the piece that is its to read, and the document's end.
Status StreamedWorksheetReader::feedParser(const Piece& piece) {
  if (piece.direct) {
    endFed_ = piece.last;
    if (auto parsed = parser_.parse(piece.fresh.size(), piece.last); !parsed) xmlFailure_ = parsed.error();
    return {};
  }
  if ((phase_ == Phase::kParser && piece.at < piece.text.size()) || (piece.last && !endFed_)) {
    return feed(piece.text.substr(piece.at), piece.last);
  }
  return {};
}

Status StreamedWorksheetReader::feed(std::string_view text, bool last) {
  endFed_ = endFed_ || last;
  if (xmlFailure_ || parser_.stopped()) return {};
  auto space = parser_.buffer(text.size());
  if (!space) return std::unexpected(space.error());
  if (!text.empty()) std::memcpy(space->data(), text.data(), text.size());
  if (auto parsed = parser_.parse(text.size(), last); !parsed) xmlFailure_ = parsed.error();
  return {};
}

// Keeps the piece's text from at on for the next piece.
void StreamedWorksheetReader::carryRest(Piece& piece) {
  carry_ = piece.text.size() - piece.at;
  std::memmove(buffer_.get(), piece.text.data() + piece.at, carry_);
  piece.at = piece.text.size();
}

void StreamedWorksheetReader::trimHead() {
  // The head ends where the splice may start copying after the root start tag, or at the
  // bound.
  if (!headDone_ && sheet_.spans.rootStartEnd > 0) {
    if (auto end = spliceHeadEnd(blocks(), sheet_.spans.rootStartEnd, kept_.head.size())) {
      kept_.head.resize(*end);
      headDone_ = true;
    }
  }
  if (!headDone_ && kept_.head.size() >= bounds_.headKept) {
    kept_.head.resize(bounds_.headKept);
    headDone_ = true;
  }
}

// Where the next tag reported can begin at the earliest: blanks, text, comments, instructions and
// CDATA sections between tags need not be kept, however long.
std::uint64_t StreamedWorksheetReader::nextTagBound() {
  return nextTag_.find(kept_.tail, held_.begin, scanner_.lastTagEnd, finished());
}

void StreamedWorksheetReader::trimTail() {
  if (!kept_.tailKept) return;
  const std::uint64_t limit = scanner_.extLstSeen ? scanner_.extLstStart : nextTagBound();
  const std::uint64_t keepFrom = spliceTailStart(blocks(), limit);
  // What lies before keepFrom is dropped once it is as long as what is kept (or at the end),
  // so that each byte is moved about once, not once per piece.
  std::uint64_t dropped = keepFrom > held_.begin ? keepFrom - held_.begin : 0;
  if (dropped > 0 && (2 * dropped >= kept_.tail.size() || finished())) {
    kept_.tail.erase(0, dropped);
    held_.begin = keepFrom;
    dropped = 0;
  }
  if (kept_.tail.size() - dropped > bounds_.tailKept) {
    kept_.tailKept = false;
    std::string().swap(kept_.tail);
  }
}

// Reads the extension list's bytes again from the entry, through the window, where the
// stream no longer held them when it ended.
Status StreamedWorksheetReader::readLostExtLst() {
  const std::uint64_t from = sheet_.spans.extLstBegin, to = sheet_.spans.extLstEnd;
  std::string element;
  // The span's size is what the parse found, not what the entry declares.
  element.reserve(static_cast<std::size_t>(to - from));
  const std::size_t size = nextPieceSize(window_, entry_.uncompressedSize);
  const std::span<unsigned char> window = windowOver(buffer_.get(), size);
  auto read = inflateThroughWindow(entry_, window, [&](std::string_view bytes, std::uint64_t begin) -> Result<bool> {
    const std::uint64_t end = begin + bytes.size();
    const std::uint64_t first = std::max(from, begin), last = std::min(to, end);
    if (first < last) element.append(bytes.substr(first - begin, last - first));
    return end < to;
  });
  if (!read) return read;
  scanner_.takeExtLst(std::move(element));
  return {};
}

Result<StreamEnd> StreamedWorksheetReader::finish() {
  if (xmlFailure_) return std::unexpected(*xmlFailure_);
  if (!scanner_.cellFailure) return std::unexpected(scanner_.cellFailure.error());
  if (scanner_.extLstLost) {
    if (auto read = readLostExtLst(); !read) return std::unexpected(read.error());
  }
  sheet_.spans.size = produced();
  kept_.tailBegin = held_.begin;
  kept_.contentScanned = content_.has_value();
  kept_.blocks = source_->takeBlocks();
  sheet_.streamed = std::move(kept_);
  return StreamOutcome::kDone;
}

Status loadText(const Workbook& workbook, Worksheet& sheet, CellCheck cells) {
  auto text = readPartText(workbook, sheet.partName);
  if (!text) return std::unexpected(text.error());
  sheet.xml = std::move(*text);
  if (sheet.xml.empty()) {
    setEmptyWorksheet(sheet);
    return {};
  }
  HeldText held{&sheet.xml, 0};
  WorksheetHandler scanner(sheet, held, cells);
  if (auto parsed = parseXml(sheet.xml, scanner); !parsed) return parsed;
  if (!scanner.cellFailure) return scanner.cellFailure;
  sheet.spans.size = sheet.xml.size();
  return {};
}

}  // namespace

Result<StreamOutcome> streamWorksheet(const ZipEntry& entry, Worksheet& sheet, const StreamBounds& bounds,
                                      CellCheck cells) {
  // Each attempt starts from a worksheet that holds nothing but its part name.
  Worksheet streamed;
  auto attempt = [&](bool scanContent) -> Result<StreamEnd> {
    streamed = Worksheet{};
    streamed.partName = sheet.partName;
    StreamedWorksheetReader reader(entry, streamed, scanContent, bounds, cells);
    return reader.run();
  };
  auto outcome = attempt(/*scanContent=*/true);
  if (outcome && std::holds_alternative<ScanAgain>(*outcome)) outcome = attempt(/*scanContent=*/false);
  if (!outcome) return std::unexpected(outcome.error());
  const StreamOutcome done = std::get<StreamOutcome>(*outcome);
  if (done == StreamOutcome::kDone) sheet = std::move(streamed);
  return done;
}

Status readWorksheet(const Workbook& workbook, Worksheet& sheet, const StreamBounds& bounds, CellCheck cells) {
  auto found = workbook.parts.find(sheet.partName);
  if (bounds.window > 0 && found != workbook.parts.end()) {
    auto outcome = streamWorksheet(found->second, sheet, bounds, cells);
    if (!outcome) return std::unexpected(outcome.error());
    if (*outcome == StreamOutcome::kDone) return {};
  }
  return loadText(workbook, sheet, cells);
}

Result<std::optional<std::string>> readExtLstContent(const Workbook& workbook, std::string_view partName,
                                                     const StreamBounds& bounds) {
  Worksheet sheet;
  sheet.partName = std::string(partName);
  if (auto read = readWorksheet(workbook, sheet, bounds, CellCheck::kUnchecked); !read) {
    return std::unexpected(read.error());
  }
  return std::move(sheet.extLstContent);
}

}  // namespace xs
