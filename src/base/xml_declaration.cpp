/*
 * Walks the declaration's name and value pairs with one index and returns the first encoding value
 * as a view into the caller's text, which must outlive it.
 */
#include "base/xml_declaration.h"

#include <cstddef>

#include "base/xml_space.h"

namespace xs {

std::optional<std::string_view> xmlDeclaredEncoding(std::string_view text) {
  constexpr std::string_view kOpen = kXmlDeclarationOpen;
  if (!text.starts_with(kOpen) || text.size() == kOpen.size()) return std::nullopt;
  // Rejects longer names such as <?xml-stylesheet; the size check above makes this index valid.
  if (!isXmlSpace(text[kOpen.size()])) return std::nullopt;
  std::size_t at = kOpen.size();
  auto skipSpace = [&] {
    while (at < text.size() && isXmlSpace(text[at])) ++at;
  };
  while (true) {
    skipSpace();
    if (at >= text.size() || text[at] == '?') return std::nullopt;
    std::size_t nameBegin = at;
    while (at < text.size() && !isXmlSpace(text[at]) && text[at] != '=' && text[at] != '?') ++at;
    std::string_view name = text.substr(nameBegin, at - nameBegin);
    skipSpace();
    if (at >= text.size() || text[at] != '=') return std::nullopt;
    ++at;
    skipSpace();
    if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) return std::nullopt;
    char quote = text[at++];
    // Only the quote that opened the value closes it, so the other kind may stand inside.
    std::size_t valueEnd = text.find(quote, at);
    if (valueEnd == std::string_view::npos) return std::nullopt;
    if (name == "encoding") return text.substr(at, valueEnd - at);
    at = valueEnd + 1;
  }
}

}  // namespace xs
