#pragma once
// Shortens, before expat sees them, the long runs of a document that expat would only hold or
// walk without reporting anything: the body of a comment, of a processing instruction and of
// a CDATA section, and blanks between tags or inside one. Every character XML allows in a
// construct belongs to its runs. Expat keeps a whole comment or tag in memory until its end
// arrives (a comment of 256 MiB costs it twice that); trimmed, such a token costs what its
// first bytes cost, a stretch of blanks a quick pass, and text that nobody reads a stride to
// its next "<" or long blanks.
//
// A run is cut only where each byte it removes is one that expat accepts there and that can't
// end the markup it stands in (a comment's body loses no "-", a section's no "]"), and the one
// space put in its place keeps every token as it was. Expat then reports the same tags and
// fails with the same fault at the same place; each cut is recorded, so that offsets and line
// numbers over the trimmed text are turned back into the document's. What the trimmer does not
// recognise (a document type declaration, markup it can't follow) it passes on untouched from
// there to the end.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace xs {

// Bytes of the document left out of the text given to expat.
struct XmlCut {
  std::uint64_t at = 0;        // the offset in the trimmed text just after the space put in
  std::uint64_t removed = 0;   // document bytes not in the trimmed text
  std::uint64_t newlines = 0;  // line feeds among them
};

class XmlRunTrimmer {
 public:
  // minRun: the shortest run cut (0: none). trimText: blanks between tags and CDATA sections,
  // character data for expat, may be cut too (where nobody reads the text).
  XmlRunTrimmer(std::size_t minRun, bool trimText) : minRun_(minRun), trimText_(trimText) {}

  // Trims the next length bytes of the document, in place; returns how many are left. offset:
  // where they begin in the trimmed text. Each new cut is appended to cuts; a run that goes
  // on from the last piece adds to the last cut.
  std::size_t trim(char* text, std::size_t length, std::uint64_t offset, std::deque<XmlCut>& cuts);

  // The next skipped bytes of the document are not given: they were checked elsewhere (they
  // hold complete markup), so no run goes on across them.
  void breakRun(std::uint64_t skipped);

 private:
  enum class State {
    kText,            // character data, or blanks between tags
    kMarkupOpen,      // after "<", before what it opens is told (opening_)
    kTag,             // a start or end tag, outside attribute values
    kTagValue,        // an attribute value
    kComment,         // a comment's body
    kCommentDash,     // after one "-" in it
    kCommentDashes,   // after "--": ">" must follow
    kPiTarget,        // a processing instruction's target
    kPiBody,          // its data
    kPiQuestion,      // after "?" in it
    kCdata,           // a CDATA section's content
    kCdataBracket,    // after one "]" in it
    kCdataBrackets,   // after "]]"
    kOpaque,          // passed on as it is
  };

  // The end of the run of bytes that may be cut, from at on, in the present state.
  const unsigned char* runEnd(const unsigned char* at, const unsigned char* end) const;
  const unsigned char* anyRunEnd(const unsigned char* at, const unsigned char* end) const;
  // The next state after the byte at at (not part of a run); advances at past what it took.
  // One function per construct takes it.
  void step(const unsigned char*& at, const unsigned char* end);
  void stepText(const unsigned char*& at, const unsigned char* end);
  void stepMarkupOpen(const unsigned char*& at, const unsigned char* end);
  void stepTag(const unsigned char*& at, const unsigned char* end);
  void stepComment(const unsigned char*& at, const unsigned char* end);
  void stepInstruction(const unsigned char*& at, const unsigned char* end);
  void stepBodyByte(const unsigned char*& at, const unsigned char* end);
  void stepSection(const unsigned char*& at, const unsigned char* end);
  bool restIsPlain(const unsigned char* at, const unsigned char* end) const;
  void passPlain(const unsigned char*& at, const unsigned char* end, const unsigned char*& nextOpen,
                 bool stopAtText);
  // Whether both states lie within one comment, instruction or section.
  static bool sameToken(State before, State after);

  std::size_t minRun_;
  bool trimText_;
  State state_ = State::kText;
  std::uint64_t seenBefore_ = 0;         // document bytes before the piece being trimmed
  const unsigned char* pieceStart_ = nullptr;
  bool markupAtStart_ = false;           // the markup being read began the document
  std::uint64_t run_ = 0;        // bytes of runs in the token (or stretch of blanks) so far
  bool cutOpen_ = false;         // that run is being cut: its bytes are all dropped now
  bool afterCarriageReturn_ = false;  // the last byte seen was a carriage return
  std::array<char, 9> opening_{};     // the markup's first bytes, "<" on, up to "<![CDATA["
  std::size_t openingLength_ = 0;     // how many of them have been seen
  char quote_ = 0;                    // the quote of the attribute value
  std::size_t targetLength_ = 0;      // bytes of the target seen
  bool targetIsXml_ = true;           // the target is "xml" so far, in any case
  bool declaration_ = false;          // the instruction is the XML declaration at the start
  bool piCuts_ = false;               // the instruction's data may be cut
  std::ptrdiff_t keepNext_ = 0;    // bytes still kept whole after a sequence cut by a piece's end
};

}  // namespace xs
