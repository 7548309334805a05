#pragma once
// The XML declaration at the start of a text, read before any parser runs: the encoding
// detection in text reads its encoding, and the streamed reader in xml waits for its end.
// It lives in base, as XML white space does, since text sits beside xml, not above it.

#include <optional>
#include <string_view>

namespace xs {

// What a declaration begins with.
inline constexpr std::string_view kXmlDeclarationOpen = "<?xml";

// The value of the encoding pseudo-attribute of an XML declaration at the very start of the
// text; nullopt without a declaration or without an encoding in it. A malformed declaration
// reads as one without encoding; the parser reports it.
[[nodiscard]] std::optional<std::string_view> xmlDeclaredEncoding(std::string_view text);

}  // namespace xs
