#include "workbook/sheet_name.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace xs {

namespace {

// The code point at i, folded, and i moved past it. An invalid byte sequence stands for
// itself, negated, so that it matches only the same bytes.
UChar32 foldedAt(std::string_view text, std::int32_t& i) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  UChar32 c;
  U8_NEXT(bytes, i, static_cast<std::int32_t>(text.size()), c);
  if (c < 0) return -1 - static_cast<std::uint8_t>(text[static_cast<std::size_t>(i - 1)]);
  return u_foldCase(c, U_FOLD_CASE_DEFAULT);
}

}  // namespace

bool sameSheetName(std::string_view a, std::string_view b) {
  std::int32_t i = 0, j = 0;
  const auto la = static_cast<std::int32_t>(a.size());
  const auto lb = static_cast<std::int32_t>(b.size());
  while (i < la && j < lb) {
    if (foldedAt(a, i) != foldedAt(b, j)) return false;
  }
  return i == la && j == lb;
}

}  // namespace xs
