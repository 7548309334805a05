#include "workbook/sheet_name.h"

#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "workbook/workbook_failures.h"
#include "base/ascii.h"
#include "text/icu_library.h"

namespace xs {

namespace {

constexpr std::size_t kMaxSheetNameLength = 31;

std::size_t codePointCount(std::string_view text) {
  std::size_t count = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length; ++count) U8_FWD_1(bytes, i, length);
  return count;
}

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

Status checkSheetName(std::string_view name) {
  if (name.empty()) return fail(workbook_failures::kBlankSheetName);
  if (codePointCount(name) > kMaxSheetNameLength) {
    return fail("the sheet name length exceeds the " + std::to_string(kMaxSheetNameLength) +
                " characters limit");
  }
  if (name.front() == '\'' || name.back() == '\'') {
    return fail(workbook_failures::kQuoteAtSheetNameEdge);
  }
  if (name.find_first_of(":\\/?*[]") != std::string_view::npos) {
    return fail(workbook_failures::kSheetNameCharacter);
  }
  return {};
}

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

Result<std::string> sheetNameKey(std::string_view name) {
  // Each folded code point as four bytes, so that the key is the same exactly where
  // sameSheetName finds two names the same. ASCII folds without the library.
  std::string key;
  key.reserve(4 * name.size());
  auto append = [&key](std::int32_t c) {
    for (int shift = 0; shift < 32; shift += 8) key += static_cast<char>((c >> shift) & 0xFF);
  };
  if (isAscii(name)) {
    for (char c : name) append(lowerAscii(c));
    return key;
  }
  auto loaded = icu();
  if (!loaded) return std::unexpected(loaded.error());
  const auto length = static_cast<std::int32_t>(name.size());
  for (std::int32_t i = 0; i < length;) append(foldedAt(**loaded, name, i));
  return key;
}

Result<std::optional<std::size_t>> sheetIndexOf(const Workbook& workbook, std::string_view name) {
  for (std::size_t i = 0; i < workbook.sheets.size(); ++i) {
    auto same = sameSheetName(workbook.sheets[i].first, name);
    if (!same) return std::unexpected(same.error());
    if (*same) return i;
  }
  return std::nullopt;
}

}  // namespace xs
