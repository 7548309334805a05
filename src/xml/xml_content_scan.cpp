#include "xml/xml_content_scan.h"

#include <cstring>

#include "xml/xml_lex.h"

namespace xs {

namespace {

// Compares short names in place: a call to memcmp would cost more than the comparison.
bool sameBytes(const unsigned char* a, const unsigned char* b, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

constexpr std::size_t kMaxOpen = 64;

}  // namespace

XmlContentScanner::XmlContentScanner(XmlHandler& handler, int baseDepth)
    : handler_(handler), baseDepth_(baseDepth) {}

bool XmlContentScanner::report(XmlTag& tag, bool isStart) {
  if (isStart) {
    handler_.onStart(tag);
  } else {
    handler_.onEnd(tag);
  }
  return !handler_.stop;
}

XmlContentScanner::Token XmlContentScanner::startTag(const unsigned char*& at,
                                                     const unsigned char* end,
                                                     std::uint64_t offset,
                                                     const unsigned char* base) {
  const unsigned char* p = at + 1;
  const unsigned char* name = p;
  p = xmlNameEnd(p, end);
  if (p == nullptr) return Token::kUnsure;  // "<!" and "<?" among others
  if (p == end) return Token::kIncomplete;
  const std::size_t nameSize = static_cast<std::size_t>(p - name);

  std::size_t spanCount = 0;
  bool empty = false;
  for (;;) {
    const unsigned char* spaceStart = p;
    while (p != end && xmlByteIs(*p, xml_bytes::kBlank)) ++p;
    if (p == end) return Token::kIncomplete;
    if (*p == '>') {
      ++p;
      break;
    }
    if (*p == '/') {
      if (++p == end) return Token::kIncomplete;
      if (*p != '>') return Token::kUnsure;
      ++p;
      empty = true;
      break;
    }
    // An attribute: white space must come before it.
    if (p == spaceStart) return Token::kUnsure;
    if (const Token got = attribute(p, end, spanCount); got != Token::kDone) return got;
  }

  const int depth = baseDepth_ + static_cast<int>(open_.size());
  if (depth <= handler_.maxDepth &&
      !reportStartTag(name, nameSize, spanCount, empty, depth, offset + static_cast<std::uint64_t>(at - base),
                      offset + static_cast<std::uint64_t>(p - base))) {
    return Token::kUnsure;
  }
  if (!empty) {
    if (open_.size() >= kMaxOpen) return Token::kUnsure;
    open_.push_back({names_.size(), nameSize});
    names_.append(reinterpret_cast<const char*>(name), nameSize);
  }
  at = p;
  return Token::kDone;
}

// One attribute of a start tag, from its name to its closing quote; p is moved past it and its
// name and value are added to the tag's spans.
XmlContentScanner::Token XmlContentScanner::attribute(const unsigned char*& p, const unsigned char* end,
                                                      std::size_t& spanCount) {
  const unsigned char* attributeName = p;
  p = xmlNameEnd(p, end);
  if (p == nullptr) return Token::kUnsure;
  const Span nameSpan{attributeName, static_cast<std::size_t>(p - attributeName)};
  while (p != end && xmlByteIs(*p, xml_bytes::kBlank)) ++p;
  if (p == end) return Token::kIncomplete;
  if (*p != '=') return Token::kUnsure;
  ++p;
  while (p != end && xmlByteIs(*p, xml_bytes::kBlank)) ++p;
  if (p == end) return Token::kIncomplete;
  if (*p != '"' && *p != '\'') return Token::kUnsure;
  const unsigned char quote = *p++;
  const unsigned char* value = p;
  if (const Token got = attributeValue(p, end, quote); got != Token::kDone) return got;
  const Span valueSpan{value, static_cast<std::size_t>(p - value)};
  ++p;  // the closing quote
  for (std::size_t i = 0; i < spanCount; i += 2) {
    if (attributeSpans_[i].size == nameSpan.size &&
        sameBytes(attributeSpans_[i].data, nameSpan.data, nameSpan.size)) {
      return Token::kUnsure;  // the same attribute twice
    }
  }
  if (spanCount == attributeSpans_.size()) return Token::kUnsure;
  attributeSpans_[spanCount++] = nameSpan;
  attributeSpans_[spanCount++] = valueSpan;
  return Token::kDone;
}

// An attribute value, from just after its opening quote; p is left on the closing quote.
XmlContentScanner::Token XmlContentScanner::attributeValue(const unsigned char*& p, const unsigned char* end,
                                                           unsigned char quote) {
  for (;;) {
    if (p == end) return Token::kIncomplete;
    const unsigned char c = *p;
    if (xmlByteIs(c, xml_bytes::kValuePlain) || ((c == '"' || c == '\'') && c != quote)) {
      ++p;
    } else if (c == quote) {
      return Token::kDone;
    } else if (xmlByteIs(c, xml_bytes::kHigh)) {
      const int length = xmlCharLength(p, end);
      if (length < 0) return Token::kIncomplete;
      if (length == 0) return Token::kUnsure;
      p += length;
    } else {
      // '<' is not allowed; references and white space (which the parser normalises) are
      // left to it.
      return Token::kUnsure;
    }
  }
}

// Reports a start tag whose name and attributes were read, and the end of an empty-element
// tag, as the parser would; false when the handler asks to stop.
bool XmlContentScanner::reportStartTag(const unsigned char* name, std::size_t nameSize, std::size_t spanCount,
                                       bool empty, int depth, std::uint64_t begin, std::uint64_t end) {
  // The name and each attribute's name and value, NUL-terminated, one after another.
  std::size_t size = nameSize + 1;
  for (std::size_t i = 0; i < spanCount; ++i) size += attributeSpans_[i].size + 1;
  if (tagText_.size() < size) tagText_.resize(size);
  char* out = tagText_.data();
  std::memcpy(out, name, nameSize);
  out[nameSize] = '\0';
  out += nameSize + 1;
  for (std::size_t i = 0; i < spanCount; ++i) {
    attributePointers_[i] = out;
    std::memcpy(out, attributeSpans_[i].data, attributeSpans_[i].size);
    out[attributeSpans_[i].size] = '\0';
    out += attributeSpans_[i].size + 1;
  }
  attributePointers_[spanCount] = nullptr;
  XmlTag tag;
  tag.name = XmlNameText(tagText_.data());
  tag.depth = depth;
  tag.begin = begin;
  tag.end = end;
  tag.setAttributes(attributePointers_.data());
  if (!report(tag, true)) return false;
  if (empty && depth <= handler_.maxEndDepth) {
    // The end of an empty-element tag has no bytes of its own.
    XmlTag endTag;
    endTag.name = tag.name;
    endTag.depth = depth;
    endTag.begin = endTag.end = tag.end;
    if (!report(endTag, false)) return false;
  }
  return true;
}

XmlContentScanner::Token XmlContentScanner::endTag(const unsigned char*& at,
                                                   const unsigned char* end,
                                                   std::uint64_t offset,
                                                   const unsigned char* base) {
  const unsigned char* p = at + 2;
  const unsigned char* name = p;
  p = xmlNameEnd(p, end);
  if (p == nullptr) return Token::kUnsure;
  const std::size_t nameSize = static_cast<std::size_t>(p - name);
  while (p != end && xmlByteIs(*p, xml_bytes::kBlank)) ++p;
  if (p == end) return Token::kIncomplete;
  if (*p != '>') return Token::kUnsure;
  ++p;
  const Open top = open_.back();
  if (top.size != nameSize ||
      !sameBytes(reinterpret_cast<const unsigned char*>(names_.data()) + top.begin, name, nameSize)) {
    return Token::kUnsure;
  }
  open_.pop_back();
  const int depth = baseDepth_ + static_cast<int>(open_.size());
  if (depth <= handler_.maxEndDepth && depth <= handler_.maxDepth) {
    tagText_.assign(names_, top.begin, top.size);
    XmlTag tag;
    tag.name = XmlNameText(tagText_.c_str());
    tag.depth = depth;
    tag.begin = offset + static_cast<std::uint64_t>(at - base);
    tag.end = offset + static_cast<std::uint64_t>(p - base);
    if (!report(tag, false)) return Token::kUnsure;
  }
  names_.resize(top.begin);
  at = p;
  return Token::kDone;
}

XmlContentScanner::Step XmlContentScanner::scan(std::string_view text, std::uint64_t offset,
                                                bool last) {
  if (handler_.receivesText) return {Outcome::kUnsure, 0};
  const auto* base = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = base + text.size();
  const unsigned char* at = base;
  // Where an unfinished token begins: the rest comes again with the next piece, unless the
  // document ends here or the token grew too long.
  auto more = [&](const unsigned char* token) -> Step {
    if (last || static_cast<std::size_t>(end - token) > kMaxToken) return {Outcome::kUnsure, 0};
    return {Outcome::kMore, static_cast<std::size_t>(token - base)};
  };

  while (at != end) {
    if (xmlByteIs(*at, xml_bytes::kTextPlain)) {
      ++at;
      continue;
    }
    switch (*at) {
      case '<': {
        if (end - at < 2) return more(at);
        Token token;
        if (at[1] == '/') {
          if (open_.empty()) return {Outcome::kEnded, static_cast<std::size_t>(at - base)};
          token = endTag(at, end, offset, base);
        } else {
          token = startTag(at, end, offset, base);
        }
        if (token == Token::kIncomplete) return more(at);
        if (token == Token::kUnsure) return {Outcome::kUnsure, 0};
        break;
      }
      case '&': {
        static constexpr std::string_view kReferences[] = {"&lt;", "&gt;", "&amp;", "&quot;",
                                                           "&apos;"};
        const std::string_view rest(reinterpret_cast<const char*>(at),
                                    static_cast<std::size_t>(end - at));
        bool matched = false;
        bool maybe = false;  // the text ends inside what could be one
        for (std::string_view reference : kReferences) {
          if (rest.starts_with(reference)) {
            at += reference.size();
            matched = true;
            break;
          }
          if (rest.size() < reference.size() && reference.starts_with(rest)) maybe = true;
        }
        if (matched) break;
        if (maybe) return more(at);
        return {Outcome::kUnsure, 0};
      }
      case ']':
        if (end - at < 3) {
          // "]]>" can't be told from what is here; a final "]" or "]]" is plain.
          if (!last) return more(at);
        } else if (at[1] == ']' && at[2] == '>') {
          return {Outcome::kUnsure, 0};
        }
        ++at;
        break;
      default: {
        // A multi-byte character, or no character: DEL, a control character.
        const int length = xmlByteIs(*at, xml_bytes::kHigh) ? xmlCharLength(at, end) : 0;
        if (length < 0) return more(at);
        if (length == 0) return {Outcome::kUnsure, 0};
        at += length;
        break;
      }
    }
  }
  // The document can't end inside the content.
  if (last) return {Outcome::kUnsure, 0};
  return {Outcome::kMore, text.size()};
}

}  // namespace xs
