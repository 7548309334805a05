/*
 * Splits a reference after its last letter or "$", then checks the row part and after it the
 * column part. A reference wrong in both is therefore reported for its row. Both numbers stop just
 * past the sheet's bounds, so a long reference can't overflow them.
 */
#include "workbook/cell_reference.h"

#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "workbook/workbook_failures.h"
#include "base/ascii.h"
#include "text/icu_library.h"
#include "text/quote.h"

namespace xs {

namespace {

// icu is needed only for a reference beyond ASCII.
bool isLetterOrDollar(const IcuLibrary* icu, UChar32 c) {
  return c == '$' || (c < 0x80 ? isAsciiLetter(static_cast<char>(c))
                               : icu->u_isalpha(c) != 0);
}

// The offset just after the last letter or "$" of the reference, 0 when there is none or
// when the reference doesn't begin with one.
std::size_t splitPoint(const IcuLibrary* icu, std::string_view reference) {
  std::size_t split = 0;
  std::int32_t i = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(reference.data());
  const auto length = static_cast<std::int32_t>(reference.size());
  while (i < length) {
    UChar32 c;
    // Moves i past the code point; ill-formed bytes give a negative c, which counts as no letter.
    U8_NEXT(bytes, i, length, c);
    if (isLetterOrDollar(icu, c)) {
      // Moves on with each later letter or "$": "$AA$10" splits into "$AA$" and "10", "A1B2" into
      // "A1B" and "2", whose column is refused later.
      split = static_cast<std::size_t>(i);
    } else if (split == 0) {
      return 0;
    }
  }
  return split;
}

}  // namespace

Status checkUncommonCellReference(std::string_view reference) {
  // May stay null for ASCII text, as isLetterOrDollar asks ICU only from 0x80 up.
  const IcuLibrary* library = nullptr;
  if (!isAscii(reference)) {
    auto loaded = icu();
    if (!loaded) return std::unexpected(loaded.error());
    library = *loaded;
  }
  const std::size_t split = splitPoint(library, reference);
  std::string_view column = reference.substr(0, split);
  std::string_view row = reference.substr(split);

  bool splits = !column.empty() && !row.empty();
  std::uint64_t rowNumber = 0;
  for (char c : row) {
    if (!isAsciiDigit(c)) {
      splits = false;
      break;
    }
    rowNumber = appendRowDigit(rowNumber, c);
  }
  // Row zero, as in "A0", gets the same message as a reference that doesn't split.
  if (!splits || rowNumber == 0) {
    std::string quoted = quoteText(reference);
    return fail("cannot convert cell " + quoted + " to coordinates: invalid cell name " + quoted);
  }
  if (rowNumber > kMaxRow) return fail(workbook_failures::kRowNumberLimit);

  std::uint32_t columnNumber = 0;
  // Stays false for a column of "$" alone.
  bool letters = false;
  for (char c : column) {
    if (c == '$') continue;
    // Also ends at letters beyond ASCII, which splitPoint took into the column.
    if (!isAsciiLetter(c)) {
      letters = false;
      break;
    }
    letters = true;
    columnNumber = appendColumnLetter(columnNumber, c);
  }
  if (!letters) return fail("invalid column name " + quoteText(column));
  if (columnNumber > kMaxColumn) {
    return fail("the column number must be greater than or equal to 1 and less than or equal to " +
                std::to_string(kMaxColumn));
  }
  return {};
}

}  // namespace xs
