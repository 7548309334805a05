#pragma once
// Searches of a text that arrives in pieces, made without the parser, to know where its
// reading may change hands or what of it must be kept. Their findings are candidates only:
// the parser, given the text, confirms them or reports otherwise.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace xs {

// Whether a text's first bytes may still be followed by more of an XML declaration at its
// start: they are fewer than "<?xml", or begin with it and hold no "?>" yet.
bool xmlDeclarationMayGoOn(std::string_view head);

// The first start tag in text whose local name is localName (with no prefix, or a prefix of
// ASCII name bytes) and that is no empty-element tag: kFound with at just after its ">". Or
// kHold with at where a tag cut by the text's end begins, which the next piece completes.
// A tag inside a comment, say, is found too: the parser must report that very tag there.
struct XmlStartTagFound {
  enum Kind { kFound, kHold, kNone } kind = kNone;
  std::size_t at = 0;
};
XmlStartTagFound findStartTagEnd(std::string_view text, std::string_view localName);

// Where the next tag can begin at the earliest after a given offset in content: the first "<"
// there that begins a tag, passing over the text, comments, instructions and CDATA sections
// between (those three are the only other markup content holds), each up to its end. A "<"
// that could still begin one of them is waited on. Asked again from the same offset as the
// text grows, it goes on where it stopped: each byte is searched about once.
class XmlNextTagSearch {
 public:
  // text: the text held, from document offset textBegin on; from: the offset searched from;
  // ended: no more text comes. Returns the offset of the tag's "<" once found, or else how
  // far none begins.
  std::uint64_t find(std::string_view text, std::uint64_t textBegin, std::uint64_t from, bool ended);

 private:
  std::uint64_t searchFor_ = 0;    // the offset searched from
  std::uint64_t searchedTo_ = 0;   // how far no tag begins
  std::optional<std::uint64_t> found_;
  std::string_view closing_;  // the end of the comment, instruction or section searched in
};

}  // namespace xs
