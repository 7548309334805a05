#pragma once
// The one walk over the code points of UTF-8 text, for the writers that show text escaped
// (JSON strings, quoted failure texts).

#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace xs {

// Calls visit(c, bytes) for each code point of text, in order: c is the code point and bytes
// its sequence. Where the bytes form none, c is negative and bytes the maximal subpart of the
// ill-formed sequence (one byte at least; any after the first are continuation bytes).
template <class Visit>
void forEachCodePoint(std::string_view text, Visit&& visit) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    visit(c, text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
}

}  // namespace xs
