#include "xml/xml_search.h"

#include <algorithm>

#include "base/xml_declaration.h"
#include "xml/xml_lex.h"

namespace xs {

namespace {

// Where the "<" of a tag named as at at (in text) begins, when a prefix of at most
// kMaxPrefix name bytes and a colon may stand before the local name; npos where none does.
std::size_t tagOpenBefore(std::string_view text, std::size_t at) {
  constexpr std::size_t kMaxPrefix = 64;
  std::size_t open = at;
  if (at > 0 && text[at - 1] == ':') {
    open = at - 1;
    while (open > 0 && at - open <= kMaxPrefix &&
           xmlByteIs(static_cast<unsigned char>(text[open - 1]), xml_bytes::kName)) {
      --open;
    }
    if (open == at - 1) return std::string_view::npos;
  }
  if (open == 0 || text[open - 1] != '<') return std::string_view::npos;
  return open - 1;
}

}  // namespace

bool xmlDeclarationMayGoOn(std::string_view head) {
  if (head.size() < kXmlDeclarationOpen.size()) return true;
  return head.starts_with(kXmlDeclarationOpen) && head.find("?>") == std::string_view::npos;
}

XmlStartTagFound findStartTagEnd(std::string_view text, std::string_view localName) {
  for (std::size_t from = 0;;) {
    const std::size_t at = text.find(localName, from);
    if (at == std::string_view::npos) break;
    from = at + 1;
    const std::size_t open = tagOpenBefore(text, at);
    if (open == std::string_view::npos) continue;
    const std::size_t afterName = at + localName.size();
    if (afterName == text.size()) return {XmlStartTagFound::kHold, open};
    if (text[afterName] != '>' && !xmlByteIs(static_cast<unsigned char>(text[afterName]), xml_bytes::kBlank)) {
      continue;
    }
    const std::size_t close = xmlTagEnd(text, afterName);
    if (close == std::string_view::npos) return {XmlStartTagFound::kHold, open};
    if (text[close] != '>' || text[close - 1] == '/') continue;
    return {XmlStartTagFound::kFound, close + 1};
  }
  const std::size_t open = text.rfind('<');
  if (open != std::string_view::npos && text.find('>', open) == std::string_view::npos) {
    return {XmlStartTagFound::kHold, open};
  }
  return {};
}

std::uint64_t XmlNextTagSearch::find(std::string_view text, std::uint64_t textBegin, std::uint64_t from,
                                     bool ended) {
  if (from != searchFor_ || searchedTo_ < from) {
    searchFor_ = from;
    searchedTo_ = from;
    found_.reset();
    closing_ = {};
  }
  const std::uint64_t end = textBegin + text.size();
  while (!found_ && searchedTo_ < end && searchedTo_ >= textBegin) {
    const std::string_view rest = text.substr(searchedTo_ - textBegin);
    if (!closing_.empty()) {
      const std::size_t close = rest.find(closing_);
      if (close == std::string_view::npos) {
        // The end may be cut by the end of the text: its first bytes are searched again.
        searchedTo_ = end - std::min(rest.size(), closing_.size() - 1);
        break;
      }
      searchedTo_ += close + closing_.size();
      closing_ = {};
      continue;
    }
    const std::size_t open = rest.find('<');
    if (open == std::string_view::npos) {
      searchedTo_ = end;
      break;
    }
    searchedTo_ += open;
    const XmlMarkup markup = xmlMarkupAt(rest.substr(open));
    if (markup == XmlMarkup::kUnknown && !ended) break;  // what it begins is told by the next piece
    closing_ = xmlMarkupClosing(markup);
    if (closing_.empty()) {
      found_ = searchedTo_;
    } else {
      searchedTo_ += xmlMarkupOpening(markup).size();
    }
  }
  return found_ ? *found_ : std::min(searchedTo_, end);
}

}  // namespace xs
