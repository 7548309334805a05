#include "xml/xml_run_trim.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>

#include "xml/xml_lex.h"

namespace xs {

namespace {

// The line ends in a run as expat counts them: a carriage return, a line feed, or both in
// this order. A run never ends with a carriage return (see runEnd).
std::uint64_t lineEnds(const unsigned char* at, const unsigned char* end) {
  if (std::memchr(at, '\r', static_cast<std::size_t>(end - at)) == nullptr) {
    return static_cast<std::uint64_t>(std::count(at, end, '\n'));
  }
  std::uint64_t count = 0;
  for (; at < end; ++at) count += *at == '\n' || (*at == '\r' && at[1] != '\n');
  return count;
}

// The first stretch of blanks in text[at, end) that a cut may take: one at least minRun long,
// or, with toEnd, one that reaches end (the next piece may make it longer); end where there is
// none. A stretch that long holds one of the bytes looked at, minRun apart; the text between
// them is passed over unread, its short blanks with it.
const unsigned char* cuttableBlanks(const unsigned char* at, const unsigned char* end, std::size_t minRun,
                                    bool toEnd) {
  const unsigned char* const begin = at;
  const std::size_t stride = std::max<std::size_t>(1, minRun);
  while (static_cast<std::size_t>(end - at) >= stride) {
    const unsigned char* const probe = at + (stride - 1);
    if (!xmlByteIs(*probe, xml_bytes::kBlank)) {
      at = probe + 1;
      continue;
    }
    const unsigned char* first = probe;
    while (first > at && xmlByteIs(first[-1], xml_bytes::kBlank)) --first;
    const unsigned char* const last = xmlBlanksEnd(probe, end);
    if (static_cast<std::size_t>(last - first) >= minRun || (toEnd && last == end)) return first;
    at = last;
  }
  if (!toEnd) return end;
  // A stretch that reaches end and holds no byte looked at.
  const unsigned char* first = end;
  while (first > begin && xmlByteIs(first[-1], xml_bytes::kBlank)) --first;
  return first;
}

}  // namespace

// A run neither begins with the line feed of a carriage return and line feed nor ends with the
// carriage return: the pair is one line end to expat, and a cut between its bytes would count
// two.
const unsigned char* XmlRunTrimmer::runEnd(const unsigned char* at, const unsigned char* end) const {
  if (keepNext_ > 0 || (afterCarriageReturn_ && *at == '\n')) return at;
  const unsigned char* stop = anyRunEnd(at, end);
  if (stop != at && stop[-1] == '\r') --stop;
  return stop;
}

const unsigned char* XmlRunTrimmer::anyRunEnd(const unsigned char* at, const unsigned char* end) const {
  switch (state_) {
    case State::kText:
      return trimText_ ? xmlBlanksEnd(at, end) : at;
    case State::kTag:
      return xmlBlanksEnd(at, end);
    case State::kComment:
      return xmlBodyRunEnd(XmlBody::kComment, at, end);
    case State::kPiBody:
      // The XML declaration keeps every byte but blanks between its pseudo-attributes: expat
      // reads what it says.
      return declaration_ ? xmlBlanksEnd(at, end) : xmlBodyRunEnd(XmlBody::kInstruction, at, end);
    case State::kCdata:
      return trimText_ ? xmlBodyRunEnd(XmlBody::kSection, at, end) : at;
    default:
      return at;
  }
}

// A byte of a body that no run took and that can't begin the body's end: a character no run
// could take (a line feed after a carriage return), one cut by the piece's end, or none. After
// no character, which expat reports, nothing more is cut: expat judges a malformed sequence by
// the bytes after it. After a sequence cut by the piece's end, the next bytes are kept as well.
void XmlRunTrimmer::stepBodyByte(const unsigned char*& at, const unsigned char* end) {
  const int length = xmlCharLength(at, end);
  if (length > 0) {
    at += length;
  } else if (keepNext_ > 0) {
    ++at;  // what follows a sequence cut by the last piece's end
  } else if (length == 0) {
    state_ = State::kOpaque;
  } else {
    // Kept with the three bytes after its first (step counts those taken now).
    keepNext_ = 4;
    at = end;
  }
}

// Takes the byte at at, which no run holds, and what follows it in the same stride; the
// construct the trimmer is in decides how.
void XmlRunTrimmer::step(const unsigned char*& at, const unsigned char* end) {
  const unsigned char* const from = at;
  switch (state_) {
    case State::kText:
      stepText(at, end);
      break;
    case State::kMarkupOpen:
      stepMarkupOpen(at, end);
      break;
    case State::kTag:
    case State::kTagValue:
      stepTag(at, end);
      break;
    case State::kComment:
    case State::kCommentDash:
    case State::kCommentDashes:
      stepComment(at, end);
      break;
    case State::kPiTarget:
    case State::kPiBody:
    case State::kPiQuestion:
      stepInstruction(at, end);
      break;
    case State::kCdata:
    case State::kCdataBracket:
    case State::kCdataBrackets:
      stepSection(at, end);
      break;
    case State::kOpaque:
      at = end;
      break;
  }
  if (at != from) afterCarriageReturn_ = at[-1] == '\r';
  if (state_ != State::kOpaque && keepNext_ > 0) {
    keepNext_ = std::max<std::ptrdiff_t>(0, keepNext_ - (at - from));
  }
}

// at points into character data or the blanks between tags.
void XmlRunTrimmer::stepText(const unsigned char*& at, const unsigned char* end) {
  if (*at == '<') {
    // The XML declaration can only stand first (or after a byte order mark).
    const std::uint64_t position = seenBefore_ + static_cast<std::uint64_t>(at - pieceStart_);
    markupAtStart_ = position == 0 || position == 3;
    opening_[0] = '<';
    openingLength_ = 1;
    ++at;
    state_ = State::kMarkupOpen;
  } else if (trimText_) {
    // Up to the next "<", or the first blanks there that a cut may take: the text's other
    // bytes, and its short blanks, go to expat as they are.
    const void* open = std::memchr(at + 1, '<', static_cast<std::size_t>(end - at - 1));
    const unsigned char* const textEnd = open != nullptr ? static_cast<const unsigned char*>(open) : end;
    at = cuttableBlanks(at + 1, textEnd, minRun_, textEnd == end);
  } else {
    const void* open = std::memchr(at, '<', static_cast<std::size_t>(end - at));
    at = open != nullptr ? static_cast<const unsigned char*>(open) : end;
  }
}

// at points after a "<" and the bytes of its opening seen so far. What the "<" opens is told by
// xmlMarkupAt, from the "<" on, as everywhere else. A piece may end within the opening ("<![CD"):
// the trimmer must then resume with the next piece, so the opening's bytes are kept here and
// told once more with those that follow.
void XmlRunTrimmer::stepMarkupOpen(const unsigned char*& at, const unsigned char* end) {
  const std::size_t seen = openingLength_;
  const std::size_t more = std::min(opening_.size() - seen, static_cast<std::size_t>(end - at));
  std::memcpy(opening_.data() + seen, at, more);
  const XmlMarkup markup = xmlMarkupAt(std::string_view(opening_.data(), seen + more));
  std::size_t opening = 1;  // a tag's name or "/" is the tag's own step's to take
  switch (markup) {
    case XmlMarkup::kUnknown:
      openingLength_ = seen + more;  // the piece ends within the opening
      at += more;
      return;
    case XmlMarkup::kStartTag:
    case XmlMarkup::kEndTag:
      state_ = State::kTag;
      break;
    case XmlMarkup::kInstruction:
      state_ = State::kPiTarget;
      targetLength_ = 0;
      targetIsXml_ = true;
      opening = xmlMarkupOpening(markup).size();
      break;
    case XmlMarkup::kComment:
    case XmlMarkup::kSection:
      state_ = markup == XmlMarkup::kComment ? State::kComment : State::kCdata;
      opening = xmlMarkupOpening(markup).size();
      break;
    case XmlMarkup::kDeclaration:
      // A document type declaration, or a fault expat reports: passed on as it is.
      state_ = State::kOpaque;
      return;
  }
  at += opening - seen;
}

// at points into a start or end tag after its "<", or into one of its attribute values.
void XmlRunTrimmer::stepTag(const unsigned char*& at, const unsigned char* end) {
  if (state_ == State::kTagValue) {
    const void* close = std::memchr(at, quote_, static_cast<std::size_t>(end - at));
    if (close == nullptr) {
      at = end;
      return;
    }
    at = static_cast<const unsigned char*>(close) + 1;
    state_ = State::kTag;
    return;
  }
  const unsigned char c = *at++;
  if (c == '>') {
    state_ = State::kText;
  } else if (c == '"' || c == '\'') {
    quote_ = static_cast<char>(c);
    state_ = State::kTagValue;
  } else {
    while (at < end && !xmlByteIs(*at, xml_bytes::kTagStop)) ++at;
  }
}

// at points into a comment's body after "<!--": a "-" that no run took, or what follows it.
void XmlRunTrimmer::stepComment(const unsigned char*& at, const unsigned char* end) {
  const unsigned char c = *at;
  if (state_ == State::kComment) {
    if (c != '-') return stepBodyByte(at, end);
    ++at;
    state_ = State::kCommentDash;
  } else if (state_ == State::kCommentDash) {
    if (c == '-') ++at;
    state_ = c == '-' ? State::kCommentDashes : State::kComment;
  } else if (c == '>') {
    ++at;
    state_ = State::kText;
  } else {
    state_ = State::kOpaque;  // "--" not followed by ">": a fault that expat reports
  }
}

// at points into a processing instruction after "<?": its target, or a "?" of its data that
// no run took, or what follows that.
void XmlRunTrimmer::stepInstruction(const unsigned char*& at, const unsigned char* end) {
  const unsigned char c = *at;
  if (state_ == State::kPiTarget) {
    ++at;
    if (c == '?') {
      state_ = State::kPiQuestion;
    } else if (xmlByteIs(c, xml_bytes::kBlank)) {
      declaration_ = markupAtStart_ && targetIsXml_ && targetLength_ == 3;
      state_ = State::kPiBody;
    } else {
      targetIsXml_ = targetIsXml_ && targetLength_ < 3 && (c | 0x20) == "xml"[targetLength_];
      ++targetLength_;
    }
  } else if (state_ == State::kPiBody) {
    if (c != '?') return stepBodyByte(at, end);
    ++at;
    state_ = State::kPiQuestion;
  } else if (c == '>') {
    ++at;
    state_ = State::kText;
  } else {
    // Another "?" too may begin the end: the body's runs take it where they can.
    state_ = State::kPiBody;
  }
}

// at points into a CDATA section after "<![CDATA[": a "]" that no run took, or what follows it.
void XmlRunTrimmer::stepSection(const unsigned char*& at, const unsigned char* end) {
  const unsigned char c = *at;
  if (state_ == State::kCdata) {
    if (c == ']') {
      ++at;
      state_ = State::kCdataBracket;
    } else if (trimText_) {
      stepBodyByte(at, end);
    } else {
      const void* bracket = std::memchr(at, ']', static_cast<std::size_t>(end - at));
      at = bracket != nullptr ? static_cast<const unsigned char*>(bracket) : end;
    }
  } else if (state_ == State::kCdataBracket) {
    if (c == ']') ++at;
    state_ = c == ']' ? State::kCdataBrackets : State::kCdata;
  } else if (c == '>') {
    ++at;
    state_ = State::kText;
  } else if (c != ']' || xmlBodyRunEnd(XmlBody::kSection, at, end) != at) {
    // A third "]" goes to the content's runs where one takes it: the bytes after it are known
    // to end nothing. Else it is stepped over, the last two still "]]".
    state_ = State::kCdata;
  } else {
    ++at;
  }
}

std::size_t XmlRunTrimmer::trim(char* text, std::size_t length, std::uint64_t offset,
                                std::deque<XmlCut>& cuts) {
  if (minRun_ == 0 || length == 0) return length;
  auto* const base = reinterpret_cast<unsigned char*>(text);
  const unsigned char* at = base;
  const unsigned char* const end = base + length;
  unsigned char* out = base;
  pieceStart_ = base;
  // Bytes kept are moved down over those cut; nothing moves until the first cut. A byte is
  // only ever written below the one being read, so what is read is still the document's.
  auto keep = [&out](const unsigned char* from, const unsigned char* to) {
    const auto size = static_cast<std::size_t>(to - from);
    if (out != from) std::memmove(out, from, size);
    out += size;
  };
  const unsigned char* nextOpen = nullptr;  // the first "<" at or after at, once searched
  bool triedPlain = false;
  while (at < end && state_ != State::kOpaque) {
    // Once per piece, at the first text: most pieces hold nothing to cut, which a few quick
    // searches tell. Such a piece is passed up to its last "<", where the text before a tag
    // ends; its last markup is followed as any.
    if (!triedPlain && state_ == State::kText && run_ == 0 && !cutOpen_) {
      triedPlain = true;
      if (restIsPlain(at, end)) {
        const void* lastOpen = memrchr(at, '<', static_cast<std::size_t>(end - at));
        if (lastOpen != nullptr) {
          keep(at, static_cast<const unsigned char*>(lastOpen));
          at = static_cast<const unsigned char*>(lastOpen);
          afterCarriageReturn_ = false;
        }
      }
    }
    if (run_ == 0 && !cutOpen_ &&
        (state_ == State::kText || state_ == State::kTag || state_ == State::kTagValue)) {
      const unsigned char* const from = at;
      passPlain(at, end, nextOpen, !triedPlain);
      keep(from, at);
      if (at == end) break;
      if (!triedPlain && state_ == State::kText) continue;  // the first text: try the fast path there
    }
    const unsigned char* const stop = runEnd(at, end);
    if (stop != at) {
      const auto size = static_cast<std::uint64_t>(stop - at);
      const std::uint64_t newlines = lineEnds(at, stop);
      run_ += size;
      if (cutOpen_) {
        cuts.back().removed += size;
        cuts.back().newlines += newlines;
      } else if (run_ >= minRun_ && size >= 2) {
        *out++ = ' ';
        cuts.push_back({offset + static_cast<std::uint64_t>(out - base), size - 1, newlines});
        cutOpen_ = true;
      } else {
        keep(at, stop);
      }
      at = stop;
      afterCarriageReturn_ = false;
      if (at == end) break;  // the run may go on in the next piece
    }
    cutOpen_ = false;
    const unsigned char* const from = at;
    const State before = state_;
    step(at, end);
    keep(from, at);
    // A run's length counts from where its token began: a comment's run broken by a piece's
    // end goes on being cut in the next piece. Blanks count from the last byte that is none.
    if (!sameToken(before, state_) || before == State::kText || before == State::kTag) run_ = 0;
  }
  if (at < end) keep(at, end);  // opaque from here on
  seenBefore_ += length;
  return static_cast<std::size_t>(out - base);
}

// The first c at or after at, or end: a few bytes looked at in place (values and text between
// tags are short), the rest searched.
namespace {

const unsigned char* findByte(const unsigned char* at, const unsigned char* end, unsigned char c) {
  for (const unsigned char* near = std::min(end, at + 16); at < near; ++at) {
    if (*at == c) return at;
  }
  const void* found = std::memchr(at, c, static_cast<std::size_t>(end - at));
  return found != nullptr ? static_cast<const unsigned char*>(found) : end;
}

}  // namespace

// Tags and the text between them, taken in long strides where no run can be cut: a search for
// the next "<", then the tag's bytes up to its ">", each quoted value in one search. Returns
// where a run may have to be cut (a stretch of text at least minRun long, a blank run in a tag
// at least that long or reaching the end), where a comment, an instruction, a section or a
// declaration may begin, at the end, or with stopAtText at the first text.
void XmlRunTrimmer::passPlain(const unsigned char*& at, const unsigned char* end, const unsigned char*& nextOpen,
                              bool stopAtText) {
  const unsigned char* const from = at;
  for (;;) {
    if (state_ == State::kText) {
      if (nextOpen == nullptr || nextOpen < at) nextOpen = findByte(at, end, '<');
      if (nextOpen == end || (trimText_ && static_cast<std::size_t>(nextOpen - at) >= minRun_)) break;
      const XmlMarkup markup =
          xmlMarkupAt(std::string_view(reinterpret_cast<const char*>(nextOpen), static_cast<std::size_t>(end - nextOpen)));
      if (markup != XmlMarkup::kStartTag && markup != XmlMarkup::kEndTag) break;
      const std::uint64_t position = seenBefore_ + static_cast<std::uint64_t>(nextOpen - pieceStart_);
      markupAtStart_ = position == 0 || position == 3;
      at = nextOpen + 1;
      state_ = State::kTag;
    }
    if (state_ == State::kTagValue) {
      at = findByte(at, end, static_cast<unsigned char>(quote_));
      if (at == end) break;
      ++at;
      state_ = State::kTag;
    }
    // In a tag.
    while (at < end) {
      while (at < end && !xmlByteIs(*at, xml_bytes::kTagStop)) ++at;
      if (at == end) break;
      if (!xmlByteIs(*at, xml_bytes::kBlank)) break;  // ">" or a quote
      const unsigned char* blanks = at + 1;
      while (blanks < end && xmlByteIs(*blanks, xml_bytes::kBlank)) ++blanks;
      if (blanks == end || static_cast<std::size_t>(blanks - at) >= minRun_) break;
      at = blanks;
    }
    if (at == end || xmlByteIs(*at, xml_bytes::kBlank)) break;
    ++at;
    if (at[-1] == '>') {
      state_ = State::kText;
      if (stopAtText) break;
    } else {
      quote_ = static_cast<char>(at[-1]);
      state_ = State::kTagValue;
    }
  }
  if (at != from) afterCarriageReturn_ = at[-1] == '\r';
}

// Whether the text from at (between tags) to end can hold no run to cut: no comment, instruction,
// section or declaration begins in it ("<!" or "<?"), and no stretch of minRun bytes goes
// without a "<" (a stretch of blanks, or a tag that long, has none: within a tag a "<" is a
// fault, which expat reports there). The stretches are found by looking for a "<" in each span
// of half that length.
bool XmlRunTrimmer::restIsPlain(const unsigned char* at, const unsigned char* end) const {
  for (const unsigned char mark : {'!', '?'}) {
    for (const unsigned char* p = at; (p = static_cast<const unsigned char*>(
                                           std::memchr(p, mark, static_cast<std::size_t>(end - p)))) != nullptr;
         ++p) {
      if (p == at || p[-1] == '<') return false;
    }
  }
  const std::size_t span = std::max<std::size_t>(1, minRun_ / 2);
  for (const unsigned char* p = at; static_cast<std::size_t>(end - p) >= span; p += span) {
    if (std::memchr(p, '<', span) == nullptr) return false;
  }
  return true;
}

bool XmlRunTrimmer::sameToken(State before, State after) {
  auto group = [](State state) {
    switch (state) {
      case State::kComment:
      case State::kCommentDash:
      case State::kCommentDashes:
        return 1;
      case State::kPiBody:
      case State::kPiQuestion:
        return 2;
      case State::kCdata:
      case State::kCdataBracket:
      case State::kCdataBrackets:
        return 3;
      default:
        return 0;
    }
  };
  return group(before) != 0 && group(before) == group(after);
}

void XmlRunTrimmer::breakRun(std::uint64_t skipped) {
  seenBefore_ += skipped;
  run_ = 0;
  cutOpen_ = false;
  afterCarriageReturn_ = false;
}

}  // namespace xs
