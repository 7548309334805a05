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

const unsigned char* skipBlanks(const unsigned char* p, const unsigned char* end) {
  while (p != end && xmlByteIs(*p, xml_bytes::kBlank)) ++p;
  return p;
}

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

// An attribute value, from just after its opening quote, to its closing quote.
inline XmlContentScanner::Scanned XmlContentScanner::attributeValue(const unsigned char* p, const unsigned char* end,
                                                                    unsigned char quote) {
  // Past the printable bytes that stand for themselves, sixteen at a time; the loop below
  // judges the byte that stopped the search, and the rest of the value.
  p = xmlPrintableEnd(p, end, static_cast<char>(quote), '<', '&', '\x7F');
  for (;;) {
    if (p == end) return {Token::kIncomplete, p};
    const unsigned char c = *p;
    if (xmlByteIs(c, xml_bytes::kValuePlain)) {
      ++p;
    } else if (c == quote) {
      return {Token::kDone, p};
    } else if (c == '"' || c == '\'') {
      ++p;  // the other quote
    } else if (xmlByteIs(c, xml_bytes::kHigh)) {
      const int length = xmlCharLength(p, end);
      if (length < 0) return {Token::kIncomplete, p};
      if (length == 0) return {Token::kUnsure, p};
      p += length;
    } else {
      // '<' is not allowed; references and white space (which the parser normalises) are
      // left to it.
      return {Token::kUnsure, p};
    }
  }
}

// One attribute of a start tag, from its name to just after its closing quote; its name and
// value are added to the tag's spans.
inline XmlContentScanner::Scanned XmlContentScanner::attribute(const unsigned char* p, const unsigned char* end,
                                                               std::size_t& spanCount) {
  const unsigned char* attributeName = p;
  p = xmlNameEnd(p, end);
  if (p == nullptr) return {Token::kUnsure, p};
  const Span nameSpan{attributeName, static_cast<std::size_t>(p - attributeName)};
  p = skipBlanks(p, end);
  if (p == end) return {Token::kIncomplete, p};
  if (*p != '=') return {Token::kUnsure, p};
  p = skipBlanks(p + 1, end);
  if (p == end) return {Token::kIncomplete, p};
  if (*p != '"' && *p != '\'') return {Token::kUnsure, p};
  const unsigned char* value = p + 1;
  const Scanned got = attributeValue(value, end, *p);
  if (got.token != Token::kDone) return got;
  for (std::size_t i = 0; i < spanCount; i += 2) {
    if (attributeSpans_[i].size == nameSpan.size && sameBytes(attributeSpans_[i].data, nameSpan.data, nameSpan.size)) {
      return {Token::kUnsure, p};  // the same attribute twice
    }
  }
  if (spanCount == attributeSpans_.size()) return {Token::kUnsure, p};
  attributeSpans_[spanCount++] = nameSpan;
  attributeSpans_[spanCount++] = {value, static_cast<std::size_t>(got.at - value)};
  return {Token::kDone, got.at + 1};
}

XmlContentScanner::Scanned XmlContentScanner::startTag(const unsigned char* at, const unsigned char* end,
                                                       std::uint64_t offset, const unsigned char* base) {
  const unsigned char* name = at + 1;
  const unsigned char* p = xmlNameEnd(name, end);
  if (p == nullptr) return {Token::kUnsure, at};  // "<!" and "<?" among others
  if (p == end) return {Token::kIncomplete, at};
  const Span nameSpan{name, static_cast<std::size_t>(p - name)};

  std::size_t spanCount = 0;
  bool empty = false;
  for (;;) {
    const unsigned char* spaceStart = p;
    p = skipBlanks(p, end);
    if (p == end) return {Token::kIncomplete, at};
    if (*p == '>') {
      ++p;
      break;
    }
    if (*p == '/') {
      if (++p == end) return {Token::kIncomplete, at};
      if (*p != '>') return {Token::kUnsure, at};
      ++p;
      empty = true;
      break;
    }
    // An attribute: white space must come before it.
    if (p == spaceStart) return {Token::kUnsure, at};
    const Scanned got = attribute(p, end, spanCount);
    if (got.token != Token::kDone) return {got.token, at};
    p = got.at;
  }

  const int depth = baseDepth_ + static_cast<int>(openCount_);
  if (depth <= handler_.maxDepth) {
    const std::uint64_t tagBegin = offset + static_cast<std::uint64_t>(at - base);
    const std::uint64_t tagEnd = offset + static_cast<std::uint64_t>(p - base);
    const bool reported = depth >= handler_.briefDepth
                              ? reportBriefStart(nameSpan, spanCount, depth, tagBegin, tagEnd) &&
                                    (!empty || depth > handler_.maxEndDepth ||
                                     reportEnd(nameSpan, depth, tagEnd, tagEnd))
                              : reportStartTag(nameSpan, spanCount, empty, depth, tagBegin, tagEnd);
    if (!reported) return {Token::kUnsure, at};
  }
  if (!empty && !push(nameSpan)) return {Token::kUnsure, at};
  return {Token::kDone, p};
}

// Opens an element; false where the stack of open elements is full.
bool XmlContentScanner::push(Span name) {
  if (openCount_ == kMaxOpen) return false;
  open_[openCount_++] = name;
  return true;
}

// Closes the innermost element.
void XmlContentScanner::pop() {
  if (--openCount_ < kept_) {
    kept_ = openCount_;
    namesSize_ = static_cast<std::size_t>(open_[openCount_].data - names_.data());
  }
}

// Copies the names of the elements opened in the text being scanned, which goes when the scan
// returns; false where they would not fit.
bool XmlContentScanner::keepOpenNames() {
  for (; kept_ < openCount_; ++kept_) {
    const Span name = open_[kept_];
    if (kNamesRoom - namesSize_ < name.size) return false;
    std::memcpy(names_.data() + namesSize_, name.data, name.size);
    open_[kept_].data = names_.data() + namesSize_;
    namesSize_ += name.size;
  }
  return true;
}

// Reports a start tag whose name and attributes were read, and the end of an empty-element
// tag, as the parser would; false when the handler asks to stop.
[[gnu::noinline]] bool XmlContentScanner::reportStartTag(Span name, std::size_t spanCount, bool empty, int depth,
                                       std::uint64_t begin, std::uint64_t end) {
  // The name and each attribute's name and value, NUL-terminated, one after another.
  std::size_t size = name.size + 1;
  for (std::size_t i = 0; i < spanCount; ++i) size += attributeSpans_[i].size + 1;
  if (tagText_.size() < size) tagText_.resize(size);
  char* out = tagText_.data();
  std::memcpy(out, name.data, name.size);
  out[name.size] = '\0';
  out += name.size + 1;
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
  // The end of an empty-element tag has no bytes of its own.
  return !empty || depth > handler_.maxEndDepth || reportEnd(name, depth, end, end);
}

// Reports a start tag read briefly: its name and the one attribute asked for stay views of the
// text.
bool XmlContentScanner::reportBriefStart(Span name, std::size_t spanCount, int depth, std::uint64_t begin,
                                         std::uint64_t end) {
  const std::string_view wanted = handler_.briefAttribute;
  XmlBriefTag tag;
  tag.name = std::string_view(reinterpret_cast<const char*>(name.data), name.size);
  tag.depth = depth;
  tag.begin = begin;
  tag.end = end;
  for (std::size_t i = 0; i < spanCount; i += 2) {
    const Span attributeName = attributeSpans_[i];
    if (attributeName.size == wanted.size() &&
        sameBytes(attributeName.data, reinterpret_cast<const unsigned char*>(wanted.data()), wanted.size())) {
      tag.hasValue = true;
      tag.value = std::string_view(reinterpret_cast<const char*>(attributeSpans_[i + 1].data),
                                   attributeSpans_[i + 1].size);
      break;
    }
  }
  handler_.onBriefStart(tag);
  return !handler_.stop;
}

// Reports an end tag; false when the handler asks to stop.
[[gnu::noinline]] bool XmlContentScanner::reportEnd(Span name, int depth, std::uint64_t begin, std::uint64_t end) {
  tagText_.assign(reinterpret_cast<const char*>(name.data), name.size);
  XmlTag tag;
  tag.name = XmlNameText(tagText_.c_str());
  tag.depth = depth;
  tag.begin = begin;
  tag.end = end;
  return report(tag, false);
}

// An end tag's name and what follows it up to its '>', from just after "</"; it must close
// the open element. Apart from endTag, which reads the common case without it.
[[gnu::noinline]] XmlContentScanner::Scanned XmlContentScanner::endTagName(const unsigned char* p,
                                                                           const unsigned char* end, Span open) {
  const unsigned char* name = p;
  p = xmlNameEnd(p, end);
  if (p == nullptr) return {Token::kUnsure, p};
  const std::size_t nameSize = static_cast<std::size_t>(p - name);
  p = skipBlanks(p, end);
  if (p == end) return {Token::kIncomplete, p};
  if (*p != '>') return {Token::kUnsure, p};
  if (open.size != nameSize || !sameBytes(open.data, name, nameSize)) return {Token::kUnsure, p};
  return {Token::kDone, p + 1};
}

XmlContentScanner::Scanned XmlContentScanner::endTag(const unsigned char* at, const unsigned char* end,
                                                     std::uint64_t offset, const unsigned char* base) {
  const Span open = open_[openCount_ - 1];
  const unsigned char* p = at + 2;
  // Mostly the name of the open element and ">" follow: that name was checked when it was
  // opened, and ">" can't continue it.
  if (static_cast<std::size_t>(end - p) > open.size && p[open.size] == '>' && sameBytes(p, open.data, open.size)) {
    p += open.size + 1;
  } else {
    const Scanned got = endTagName(p, end, open);
    if (got.token != Token::kDone) return {got.token, at};
    p = got.at;
  }
  const int depth = baseDepth_ + static_cast<int>(openCount_) - 1;
  if (depth <= handler_.maxEndDepth && depth <= handler_.maxDepth &&
      !reportEnd(open, depth, offset + static_cast<std::uint64_t>(at - base),
                 offset + static_cast<std::uint64_t>(p - base))) {
    return {Token::kUnsure, at};
  }
  pop();
  return {Token::kDone, p};
}

// The commonest tags, which need no report (deeper than the handler reads) and which the
// scan reads in its own loop: "<" + a name + ">", where it ends, or nullptr for startTag to
// read the tag; and "</" + the open element's name + ">", or nullptr for endTag.
inline const unsigned char* XmlContentScanner::quietStartTag(const unsigned char* at, const unsigned char* end) {
  if (baseDepth_ + static_cast<int>(openCount_) <= handler_.maxDepth) return nullptr;
  const unsigned char* name = at + 1;
  const unsigned char* p = xmlNameEnd(name, end);
  if (p == nullptr || p == end || *p != '>' || !push({name, static_cast<std::size_t>(p - name)})) return nullptr;
  return p + 1;
}

inline const unsigned char* XmlContentScanner::quietEndTag(const unsigned char* at, const unsigned char* end) {
  const int depth = baseDepth_ + static_cast<int>(openCount_) - 1;
  if (depth <= handler_.maxEndDepth && depth <= handler_.maxDepth) return nullptr;
  const Span open = open_[openCount_ - 1];
  const unsigned char* p = at + 2;
  if (static_cast<std::size_t>(end - p) <= open.size || p[open.size] != '>' || !sameBytes(p, open.data, open.size)) {
    return nullptr;
  }
  pop();
  return p + open.size + 1;
}

// One of the five predefined entity references, from its "&".
XmlContentScanner::Scanned XmlContentScanner::reference(const unsigned char* at, const unsigned char* end) {
  static constexpr std::string_view kReferences[] = {"&lt;", "&gt;", "&amp;", "&quot;", "&apos;"};
  const std::string_view rest(reinterpret_cast<const char*>(at), static_cast<std::size_t>(end - at));
  bool maybe = false;  // the text ends inside what could be one
  for (std::string_view known : kReferences) {
    if (rest.starts_with(known)) return {Token::kDone, at + known.size()};
    if (rest.size() < known.size() && known.starts_with(rest)) maybe = true;
  }
  return {maybe ? Token::kIncomplete : Token::kUnsure, at};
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
    if (last || static_cast<std::size_t>(end - token) > kMaxToken || !keepOpenNames()) return {Outcome::kUnsure, 0};
    return {Outcome::kMore, static_cast<std::size_t>(token - base)};
  };

  while (at != end) {
    if (xmlByteIs(*at, xml_bytes::kTextPlain)) {
      // A run of text: past its printable bytes that stand for themselves, sixteen at a time.
      at = xmlPrintableEnd(at + 1, end, '<', '&', ']', '\x7F');
      continue;
    }
    Scanned got{Token::kDone, at + 1};
    switch (*at) {
      case '<':
        if (end - at < 2) return more(at);
        if (at[1] != '/') {
          const unsigned char* quiet = quietStartTag(at, end);
          got = quiet != nullptr ? Scanned{Token::kDone, quiet} : startTag(at, end, offset, base);
        } else if (openCount_ == 0) {
          return {Outcome::kEnded, static_cast<std::size_t>(at - base)};
        } else {
          const unsigned char* quiet = quietEndTag(at, end);
          got = quiet != nullptr ? Scanned{Token::kDone, quiet} : endTag(at, end, offset, base);
        }
        break;
      case '&':
        got = reference(at, end);
        break;
      case ']':
        if (end - at < 3) {
          // "]]>" can't be told from what is here; a final "]" or "]]" is plain.
          if (!last) return more(at);
        } else if (at[1] == ']' && at[2] == '>') {
          return {Outcome::kUnsure, 0};
        }
        break;
      default: {
        // A multi-byte character, or no character: DEL, a control character.
        const int length = xmlByteIs(*at, xml_bytes::kHigh) ? xmlCharLength(at, end) : 0;
        if (length < 0) return more(at);
        if (length == 0) return {Outcome::kUnsure, 0};
        got.at = at + length;
        break;
      }
    }
    if (got.token == Token::kIncomplete) return more(at);
    if (got.token == Token::kUnsure) return {Outcome::kUnsure, 0};
    at = got.at;
  }
  // The document can't end inside the content.
  if (last || !keepOpenNames()) return {Outcome::kUnsure, 0};
  return {Outcome::kMore, text.size()};
}

}  // namespace xs
