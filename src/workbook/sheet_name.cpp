#include "workbook/sheet_name.h"

#include <unicode/utf8.h>

#include <cstdint>

#include "base/ascii.h"
#include "text/icu_library.h"

namespace xs {

namespace {

// The code point at i, folded, and i moved past it. An invalid byte sequence stands for
// itself, negated, so that it matches only the same bytes.
UChar32 foldedAt(const IcuLibrary& icu, std::string_view text, std::int32_t& i) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  UChar32 c;
  U8_NEXT(bytes, i, static_cast<std::int32_t>(text.size()), c);
  if (c < 0) return -1 - static_cast<std::uint8_t>(text[static_cast<std::size_t>(i - 1)]);
  return icu.u_foldCase(c, U_FOLD_CASE_DEFAULT);
}

}  // namespace

Result<bool> sameSheetName(std::string_view a, std::string_view b) {
  // ICU's simple case folding maps no ASCII letter but A to Z, and only two code points
  // beyond ASCII onto ASCII letters: names of ASCII alone compare without the library.
  if (isAscii(a) && isAscii(b)) return equalsIgnoringAsciiCase(a, b);
  auto loaded = icu();
  if (!loaded) return std::unexpected(loaded.error());
  const IcuLibrary& icu = **loaded;
  std::int32_t i = 0, j = 0;
  const auto la = static_cast<std::int32_t>(a.size());
  const auto lb = static_cast<std::int32_t>(b.size());
  while (i < la && j < lb) {
    if (foldedAt(icu, a, i) != foldedAt(icu, b, j)) return false;
  }
  return i == la && j == lb;
}

}  // namespace xs
