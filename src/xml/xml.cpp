#include "xml/xml.h"

#include <dlfcn.h>
#include <expat.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>

#include "base/failure.h"
#include "xml/xml_failures.h"
#include "xml/xml_run_trim.h"

namespace xs {

// Without namespace processing a name may begin with a colon (":a"); that colon starts no
// prefix but belongs to the local name, so that the prefix (with its colon when there is one)
// and the local name always give the name back as written.
bool declareNamespace(std::vector<XmlAttribute>& attributes, std::string_view prefix,
                      std::string_view name) {
  for (const XmlAttribute& a : attributes) {
    if (a.prefix == "xmlns" && a.localName == prefix) return false;
  }
  attributes.push_back({"xmlns", std::string(prefix), std::string(name)});
  return true;
}

XmlName splitXmlName(std::string_view qualifiedName) {
  auto colon = qualifiedName.find(':');
  if (colon == 0 || colon == std::string_view::npos) return {{}, qualifiedName};
  return {qualifiedName.substr(0, colon), qualifiedName.substr(colon + 1)};
}

bool XmlBriefTag::hasPrefixedLocalName(std::string_view localName) const {
  // "p:" before it, with no colon in p, which is not empty.
  if (name.size() < localName.size() + 2) return false;
  const std::size_t colon = name.size() - localName.size() - 1;
  if (name[colon] != ':' || name.substr(colon + 1) != localName) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    if (name[i] == ':') return false;
  }
  return true;
}

std::size_t XmlTag::attributeCount() const {
  std::size_t count = 0;
  while (attributes_[2 * count] != nullptr) ++count;
  return count;
}

const char* XmlTag::attribute(std::string_view qualifiedName) const {
  for (const char* const* at = attributes_; *at != nullptr; at += 2) {
    if (XmlNameText(*at) == qualifiedName) return at[1];
  }
  return nullptr;
}

std::vector<XmlAttribute> XmlTag::attributeList() const {
  std::vector<XmlAttribute> list;
  const std::size_t count = attributeCount();
  list.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    auto split = splitXmlName(attributeName(i));
    list.push_back({std::string(split.prefix), std::string(split.localName),
                    std::string(attributeValue(i))});
  }
  return list;
}

namespace {

// What the parsers of the process hold, counted through expat's own allocator hooks: each
// block carries its size in front of it. The counts are plain atomics, not storage of each
// thread, which glibc would have to register per thread.
struct CountedMemory {
  std::atomic<std::size_t> held{0};
  std::atomic<std::size_t> peak{0};

  void grow(std::size_t size) {
    const std::size_t now = held.fetch_add(size, std::memory_order_relaxed) + size;
    std::size_t seen = peak.load(std::memory_order_relaxed);
    while (seen < now && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
  }
  void shrink(std::size_t size) { held.fetch_sub(size, std::memory_order_relaxed); }
};
CountedMemory gMemory;
constexpr std::size_t kBlockHeader = alignof(std::max_align_t);

void* countedMalloc(std::size_t size) {
  auto* block = static_cast<unsigned char*>(std::malloc(kBlockHeader + size));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof size);
  gMemory.grow(size);
  return block + kBlockHeader;
}

void countedFree(void* pointer) {
  if (pointer == nullptr) return;
  auto* block = static_cast<unsigned char*>(pointer) - kBlockHeader;
  std::size_t size;
  std::memcpy(&size, block, sizeof size);
  gMemory.shrink(size);
  std::free(block);
}

void* countedRealloc(void* pointer, std::size_t size) {
  if (pointer == nullptr) return countedMalloc(size);
  auto* block = static_cast<unsigned char*>(pointer) - kBlockHeader;
  std::size_t old;
  std::memcpy(&old, block, sizeof old);
  auto* grown = static_cast<unsigned char*>(std::realloc(block, kBlockHeader + size));
  if (grown == nullptr) return nullptr;
  std::memcpy(grown, &size, sizeof size);
  gMemory.shrink(old);
  gMemory.grow(size);
  return grown + kBlockHeader;
}

const XML_Memory_Handling_Suite kCountedMemory = {countedMalloc, countedRealloc, countedFree};

// The library's switch for deferring the re-parse of a cut token, or nullptr where it has
// none. Found when the tool is built; where the headers lacked it, looked up in the library
// the tool runs with, which a security update may have brought it to since.
using DeferralSwitch = XML_Bool (*)(XML_Parser, XML_Bool);
DeferralSwitch deferralSwitch() {
#if XS_HAVE_REPARSE_DEFERRAL
  return XML_SetReparseDeferralEnabled;
#else
  static const auto found =
      reinterpret_cast<DeferralSwitch>(dlsym(RTLD_DEFAULT, "XML_SetReparseDeferralEnabled"));
  return found;
#endif
}

// The parser's position: the byte index and length of the current event and its line.
// expat 2.9 counts them in 64 bits whatever it was built with, and deprecates the older
// accessors; the build uses the 64-bit ones where its headers have them (found by the symbol,
// as the deferral switch is).
std::uint64_t eventIndex(XML_Parser parser) {
#if XS_HAVE_POSITION64
  return static_cast<std::uint64_t>(XML_GetCurrentByteIndex64(parser));
#else
  return static_cast<std::uint64_t>(XML_GetCurrentByteIndex(parser));
#endif
}
std::uint64_t eventLength(XML_Parser parser) {
#if XS_HAVE_POSITION64
  return XML_GetCurrentByteCount64(parser);
#else
  return static_cast<std::uint64_t>(XML_GetCurrentByteCount(parser));
#endif
}
std::uint64_t eventLine(XML_Parser parser) {
#if XS_HAVE_POSITION64
  return XML_GetCurrentLineNumber64(parser);
#else
  return XML_GetCurrentLineNumber(parser);
#endif
}

struct ParserDeleter {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using ParserHandle = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter>;

struct ParseState {
  XML_Parser parser;
  XmlHandler* handler;
  int depth = 0;
  std::uint64_t lastStartEnd = 0;
  // Bytes of the document the parser was not given: runs the trimmer cut, and stretches
  // checked without the parser. Those before the offsets asked about are summed up and dropped.
  std::deque<XmlCut> cuts;
  std::uint64_t removedBefore = 0;
  std::uint64_t newlinesBefore = 0;
  unsigned long doctypeLine = 0;  // where a document type declaration began; 0: none seen

  // The document offset of an offset in the text the parser was given. Asked in ascending
  // order (tags and faults come in the document's order).
  std::uint64_t documentOffset(std::uint64_t given) {
    while (!cuts.empty() && cuts.front().at <= given) {
      removedBefore += cuts.front().removed;
      newlinesBefore += cuts.front().newlines;
      cuts.pop_front();
    }
    return given + removedBefore;
  }
  std::uint64_t currentOffset() {
    return documentOffset(eventIndex(parser));
  }
  // The document's line at the parser's position.
  unsigned long currentLine() {
    currentOffset();
    return static_cast<unsigned long>(eventLine(parser) + newlinesBefore);
  }
};

void checkStop(ParseState& state) {
  if (state.handler->stop) XML_StopParser(state.parser, XML_FALSE);
}

void reportBriefStart(XmlHandler& handler, const XML_Char* name, const XML_Char** attributes, int depth,
                      std::uint64_t begin, std::uint64_t end) {
  XmlBriefTag tag;
  tag.name = name;
  tag.depth = depth;
  tag.begin = begin;
  tag.end = end;
  for (const XML_Char** at = attributes; *at != nullptr; at += 2) {
    if (XmlNameText(*at) == handler.briefAttribute) {
      tag.hasValue = true;
      tag.value = at[1];
      break;
    }
  }
  handler.onBriefStart(tag);
}

void XMLCALL onStartElement(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto& state = *static_cast<ParseState*>(data);
  if (state.depth > state.handler->maxDepth) {
    ++state.depth;
    return;
  }
  const auto given = eventIndex(state.parser);
  const std::uint64_t begin = state.documentOffset(given);
  const std::uint64_t end = state.documentOffset(given + eventLength(state.parser));
  state.lastStartEnd = end;
  if (state.depth >= state.handler->briefDepth) {
    reportBriefStart(*state.handler, name, attributes, state.depth++, begin, end);
  } else {
    XmlTag tag;
    tag.name = XmlNameText(name);
    tag.depth = state.depth++;
    tag.begin = begin;
    tag.end = end;
    tag.setAttributes(attributes);
    state.handler->onStart(tag);
  }
  checkStop(state);
}

void XMLCALL onEndElement(void* data, const XML_Char* name) {
  auto& state = *static_cast<ParseState*>(data);
  if (--state.depth > state.handler->maxEndDepth || state.depth > state.handler->maxDepth) return;
  XmlTag tag;
  tag.name = XmlNameText(name);
  tag.depth = state.depth;
  const std::uint64_t count = eventLength(state.parser);
  if (count == 0) {
    // The end of an empty-element tag: it has no bytes of its own.
    tag.begin = tag.end = state.lastStartEnd;
  } else {
    const auto given = eventIndex(state.parser);
    tag.begin = state.documentOffset(given);
    tag.end = state.documentOffset(given + count);
  }
  state.handler->onEnd(tag);
  checkStop(state);
}

void XMLCALL onCharacterData(void* data, const XML_Char* text, int length) {
  auto& state = *static_cast<ParseState*>(data);
  state.handler->onText(std::string_view(text, static_cast<std::size_t>(length)));
  checkStop(state);
}

// Package parts carry no document type declaration; one would also define entities and
// attribute defaults that the spliced text keeps relying on after its prolog is rewritten.
void XMLCALL onDoctypeStart(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  auto& state = *static_cast<ParseState*>(data);
  state.doctypeLine = state.currentLine();
  XML_StopParser(state.parser, XML_FALSE);
}

}  // namespace

struct XmlStreamParser::State {
  explicit State(const XmlRunTrimmer& runTrimmer) : trimmer(runTrimmer) {}
  ParserHandle parser;
  ParseState parse;
  XmlRunTrimmer trimmer;
  char* piece = nullptr;     // the buffer last handed out
  std::uint64_t given = 0;   // bytes given to the parser
  // A carriage return that ended the last piece, not given yet: expat counts a CR LF pair
  // whose bytes come in two calls as two line ends (after the root element it does), so the
  // return goes first in the next piece's buffer.
  bool heldReturn = false;
  bool stopped = false;
  bool failed = false;
  bool begun = false;    // whether any bytes were parsed
  bool deferral = true;  // whether the parser defers re-parsing a token cut at the text's end
  // Once parsing has ended (a stop or a failure), the caller may still read the rest of the
  // document (to check its data); that goes here, since expat gives no buffer any more.
  std::vector<char> drain;
};

XmlStreamParser::XmlStreamParser(XmlHandler& handler, const XmlParserOptions& options)
    : state_(std::make_unique<State>(XmlRunTrimmer(options.runTrim, !handler.receivesText))) {
  // The text is always UTF-8 here: parts in other encodings are decoded before parsing,
  // so the declaration's encoding is overridden.
  state_->parser.reset(XML_ParserCreate_MM("UTF-8", &kCountedMemory, nullptr));
  state_->parse.parser = state_->parser.get();
  state_->parse.handler = &handler;
  XML_Parser parser = state_->parser.get();
  if (parser == nullptr) return;
  XML_SetUserData(parser, &state_->parse);
  XML_SetElementHandler(parser, onStartElement, onEndElement);
  if (handler.receivesText) XML_SetCharacterDataHandler(parser, onCharacterData);
  // Parameter entities and external entities are never read (expat's default, made explicit).
  XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetStartDoctypeDeclHandler(parser, onDoctypeStart);
  // Where the library has no switch, it defers nothing.
  const DeferralSwitch setDeferral = deferralSwitch();
  state_->deferral = setDeferral != nullptr;
  if (setDeferral != nullptr && options.deferral != ReparseDeferral::kLibraryDefault) {
    state_->deferral = options.deferral == ReparseDeferral::kOn;
    setDeferral(parser, state_->deferral ? XML_TRUE : XML_FALSE);
  }
}

XmlStreamParser::~XmlStreamParser() = default;

Result<std::span<char>> XmlStreamParser::buffer(std::size_t size) {
  if (!state_->parser) return fail(kOutOfMemory);
  if (size == 0) return std::span<char>();
  if (state_->stopped || state_->failed) {
    state_->drain.resize(size);
    return std::span<char>(state_->drain);
  }
  const std::size_t held = state_->heldReturn ? 1 : 0;
  auto* buffer = static_cast<char*>(XML_GetBuffer(state_->parser.get(), static_cast<int>(held + size)));
  if (buffer == nullptr) return fail(kOutOfMemory);
  if (held != 0) buffer[0] = '\r';
  state_->piece = buffer + held;
  return std::span<char>(buffer + held, size);
}

Status XmlStreamParser::parse(std::size_t length, bool last) {
  State& s = *state_;
  if (s.stopped || s.failed) return {};
  s.begun = s.begun || length > 0;
  if (length == 0 && s.heldReturn) {
    // Only the held return is left to give.
    auto* buffer = static_cast<char*>(XML_GetBuffer(s.parser.get(), 1));
    if (buffer == nullptr) return fail(kOutOfMemory);
    buffer[0] = '\r';
    s.piece = buffer + 1;
  }
  const std::size_t held = s.heldReturn ? 1 : 0;
  if (length > 0) length = s.trimmer.trim(s.piece, length, s.given + held, s.parse.cuts);
  length += held;
  s.heldReturn = !last && length > 0 && s.piece[length - held - 1] == '\r';
  if (s.heldReturn) --length;
  return give(length, last);
}

Status XmlStreamParser::give(std::size_t length, bool last) {
  State& s = *state_;
  XML_Parser parser = s.parser.get();
  const XML_Bool final = last ? XML_TRUE : XML_FALSE;
  s.given += length;
  auto status = length == 0 ? XML_Parse(parser, nullptr, 0, final)
                            : XML_ParseBuffer(parser, static_cast<int>(length), final);
  return ended(status);
}

Status XmlStreamParser::flush() {
  State& s = *state_;
  if (s.stopped || s.failed || !s.begun) return {};
  const DeferralSwitch setDeferral = deferralSwitch();
  if (setDeferral == nullptr) return {};
  // Deferral is switched off for this one call only: a parse of no new bytes then takes up
  // the token held back. It stays on for the rest of the text, where it keeps a huge token
  // from being parsed again with every piece.
  XML_Parser parser = s.parser.get();
  setDeferral(parser, XML_FALSE);
  const auto status = XML_ParseBuffer(parser, 0, XML_FALSE);
  setDeferral(parser, s.deferral ? XML_TRUE : XML_FALSE);
  return ended(status);
}

Status XmlStreamParser::ended(int parseStatus) {
  State& s = *state_;
  if (parseStatus == XML_STATUS_OK) return {};
  XML_Parser parser = s.parser.get();
  s.failed = true;
  if (s.parse.doctypeLine != 0) {
    return fail(xml_failures::kDocumentTypeOnLine + std::to_string(s.parse.doctypeLine) +
                xml_failures::kDocumentTypeNotAllowed);
  }
  if (XML_GetErrorCode(parser) == XML_ERROR_ABORTED && s.parse.handler->stop) {
    s.stopped = true;
    return {};
  }
  return fail(xml_failures::kSyntaxErrorOnLine + std::to_string(s.parse.currentLine()) +
              ": " + XML_ErrorString(XML_GetErrorCode(parser)));
}

bool XmlStreamParser::stopped() const { return state_->stopped; }

void XmlStreamParser::skip(std::uint64_t bytes) {
  if (bytes == 0) return;
  // A held return stands before the skipped bytes.
  state_->parse.cuts.push_back({state_->given + (state_->heldReturn ? 1 : 0), bytes, 0});
  state_->trimmer.breakRun(bytes);
}

std::uint64_t XmlStreamParser::bytesGiven() const { return state_->given; }

XmlParserMemory xmlParserMemory() {
  return {gMemory.held.load(std::memory_order_relaxed), gMemory.peak.load(std::memory_order_relaxed)};
}

void resetXmlParserMemoryPeak() { gMemory.peak.store(gMemory.held.load(std::memory_order_relaxed)); }

bool canChooseReparseDeferral() { return deferralSwitch() != nullptr; }

Status parseXml(std::string_view document, XmlHandler& handler, const XmlParserOptions& options) {
  // The document is fed in pieces: a small buffer that stays in the cache costs far less
  // than a second copy of a large document.
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  XmlStreamParser parser(handler, options);
  std::size_t offset = 0;
  do {
    std::size_t length = std::min(kChunk, document.size() - offset);
    bool last = offset + length == document.size();
    auto buffer = parser.buffer(length);
    if (!buffer) return std::unexpected(buffer.error());
    // An empty document's buffer may have no address, which memcpy must not be given.
    if (length > 0) std::memcpy(buffer->data(), document.data() + offset, length);
    if (auto parsed = parser.parse(length, last); !parsed) return parsed;
    if (parser.stopped()) return {};
    offset += length;
  } while (offset < document.size());
  return {};
}

}  // namespace xs
