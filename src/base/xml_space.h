#pragma once
// White space as XML defines it: space, tab, carriage return and line feed, nothing else
// (no form feed, no vertical tab). It lives in base rather than xml because the encoding
// detection in text reads the XML declaration before any parser runs, and text sits beside
// xml, not above it.

#include <string_view>

namespace xs {

inline constexpr std::string_view kXmlSpace = " \t\r\n";

[[nodiscard]] constexpr bool isXmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The text without the XML white space at its start and end.
[[nodiscard]] constexpr std::string_view trimXmlSpace(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kXmlSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kXmlSpace) - first + 1);
}

}  // namespace xs
