#include "xml/xml.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace xs {

// Without namespace processing a name may begin with a colon (":a"); that colon starts no
// prefix but belongs to the local name, so that the prefix (with its colon when there is one)
// and the local name always give the name back as written.
XmlName splitXmlName(std::string_view qualifiedName) {
  auto colon = qualifiedName.find(':');
  if (colon == 0 || colon == std::string_view::npos) return {{}, qualifiedName};
  return {qualifiedName.substr(0, colon), qualifiedName.substr(colon + 1)};
}

const char* XmlTag::attribute(std::string_view qualifiedName) const {
  if (attributes == nullptr) return nullptr;
  for (const char** a = attributes; *a != nullptr; a += 2) {
    if (qualifiedName == a[0]) return a[1];
  }
  return nullptr;
}

std::vector<XmlAttribute> XmlTag::attributeList() const {
  std::vector<XmlAttribute> list;
  if (attributes == nullptr) return list;
  for (const char** a = attributes; *a != nullptr; a += 2) {
    auto split = splitXmlName(a[0]);
    list.push_back({std::string(split.prefix), std::string(split.localName), a[1]});
  }
  return list;
}

namespace {

struct ParserDeleter {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using ParserHandle = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter>;

struct ParseState {
  XML_Parser parser;
  XmlHandler* handler;
  int depth = 0;
  std::size_t lastStartEnd = 0;
  unsigned long doctypeLine = 0;  // where a document type declaration began; 0: none seen
};

void checkStop(ParseState& state) {
  if (state.handler->stop) XML_StopParser(state.parser, XML_FALSE);
}

void XMLCALL onStartElement(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto& state = *static_cast<ParseState*>(data);
  XmlTag tag;
  tag.name = name;
  tag.depth = state.depth++;
  tag.begin = static_cast<std::size_t>(XML_GetCurrentByteIndex(state.parser));
  tag.end = tag.begin + static_cast<std::size_t>(XML_GetCurrentByteCount(state.parser));
  tag.attributes = attributes;
  state.lastStartEnd = tag.end;
  state.handler->onStart(tag);
  checkStop(state);
}

void XMLCALL onEndElement(void* data, const XML_Char* name) {
  auto& state = *static_cast<ParseState*>(data);
  XmlTag tag;
  tag.name = name;
  tag.depth = --state.depth;
  int count = XML_GetCurrentByteCount(state.parser);
  if (count == 0) {
    // The end of an empty-element tag: it has no bytes of its own.
    tag.begin = tag.end = state.lastStartEnd;
  } else {
    tag.begin = static_cast<std::size_t>(XML_GetCurrentByteIndex(state.parser));
    tag.end = tag.begin + static_cast<std::size_t>(count);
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
  state.doctypeLine = XML_GetCurrentLineNumber(state.parser);
  XML_StopParser(state.parser, XML_FALSE);
}

}  // namespace

Status parseXml(std::string_view document, XmlHandler& handler) {
  // The text is always UTF-8 here: parts in other encodings are decoded before parsing,
  // so the declaration's encoding is overridden.
  ParserHandle parser(XML_ParserCreate("UTF-8"));
  if (!parser) return fail("xml: out of memory");
  ParseState state{parser.get(), &handler};
  XML_SetUserData(parser.get(), &state);
  XML_SetElementHandler(parser.get(), onStartElement, onEndElement);
  if (handler.receivesText) XML_SetCharacterDataHandler(parser.get(), onCharacterData);
  // Parameter entities and external entities are never read (expat's default, made explicit).
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetStartDoctypeDeclHandler(parser.get(), onDoctypeStart);

  // The document is fed in pieces: expat copies what it is given into a buffer of its own,
  // and a small buffer that stays in the cache costs far less than a second copy of a large
  // worksheet. Byte indexes stay relative to the start of the document.
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  std::size_t offset = 0;
  do {
    std::size_t length = std::min(kChunk, document.size() - offset);
    bool last = offset + length == document.size();
    auto status = XML_Parse(parser.get(), document.data() + offset, static_cast<int>(length),
                            last ? XML_TRUE : XML_FALSE);
    if (status != XML_STATUS_OK) {
      if (state.doctypeLine != 0) {
        return fail("xml: document type declaration on line " +
                    std::to_string(state.doctypeLine) + " not allowed");
      }
      if (XML_GetErrorCode(parser.get()) == XML_ERROR_ABORTED && handler.stop) return {};
      return fail("XML syntax error on line " +
                  std::to_string(XML_GetCurrentLineNumber(parser.get())) + ": " +
                  XML_ErrorString(XML_GetErrorCode(parser.get())));
    }
    offset += length;
  } while (offset < document.size());
  return {};
}

}  // namespace xs
