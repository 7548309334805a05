#include "workbook/cell_reference.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace xs {

namespace {

constexpr std::uint64_t kMaxRow = 1048576;
constexpr std::uint64_t kMaxColumn = 16384;

bool isAsciiLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

bool isLetterOrDollar(UChar32 c) {
  return c == '$' || (c < 0x80 ? c >= 0 && isAsciiLetter(static_cast<unsigned char>(c))
                               : u_isalpha(c) != 0);
}

// The offset just after the last letter or "$" of the reference, 0 when there is none or
// when the reference doesn't begin with one.
std::size_t splitPoint(std::string_view reference) {
  std::size_t split = 0;
  std::int32_t i = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(reference.data());
  const auto length = static_cast<std::int32_t>(reference.size());
  while (i < length) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (isLetterOrDollar(c)) {
      split = static_cast<std::size_t>(i);
    } else if (split == 0) {
      return 0;
    }
  }
  return split;
}

void appendHex(std::string& out, std::uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

}  // namespace

std::string quoteText(std::string_view text) {
  std::string out = "\"";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    std::int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) {
      // Each byte of an invalid sequence on its own.
      out += "\\x";
      appendHex(out, bytes[start], 2);
      i = start + 1;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    bool printable = c < 0x80 ? (c >= 0x20 && c < 0x7F) : (u_isprint(c) != 0 && c != 0xA0);
    if (printable) {
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    } else if (c < 0x80) {
      out += "\\x";
      appendHex(out, static_cast<std::uint32_t>(c), 2);
    } else if (c < 0x10000) {
      out += "\\u";
      appendHex(out, static_cast<std::uint32_t>(c), 4);
    } else {
      out += "\\U";
      appendHex(out, static_cast<std::uint32_t>(c), 8);
    }
  }
  out += '"';
  return out;
}

Status checkCellReference(std::string_view reference) {
  const std::size_t split = splitPoint(reference);
  std::string_view column = reference.substr(0, split);
  std::string_view row = reference.substr(split);

  bool splits = !column.empty() && !row.empty();
  std::uint64_t rowNumber = 0;
  for (char c : row) {
    if (c < '0' || c > '9') {
      splits = false;
      break;
    }
    rowNumber = rowNumber * 10 + static_cast<std::uint64_t>(c - '0');
    if (rowNumber > kMaxRow) rowNumber = kMaxRow + 1;  // saturate: only "too large" matters
  }
  if (!splits || rowNumber == 0) {
    std::string quoted = quoteText(reference);
    return fail("cannot convert cell " + quoted + " to coordinates: invalid cell name " + quoted);
  }
  if (rowNumber > kMaxRow) return fail("row number exceeds maximum limit");

  std::uint64_t columnNumber = 0;
  bool letters = false;
  for (char c : column) {
    if (c == '$') continue;
    if (!isAsciiLetter(static_cast<unsigned char>(c))) {
      letters = false;
      break;
    }
    letters = true;
    columnNumber = columnNumber * 26 + static_cast<std::uint64_t>((c | 0x20) - 'a' + 1);
    if (columnNumber > kMaxColumn) columnNumber = kMaxColumn + 1;
  }
  if (!letters) return fail("invalid column name " + quoteText(column));
  if (columnNumber > kMaxColumn) {
    return fail(
        "the column number must be greater than or equal to 1 and less than or equal to 16384");
  }
  return {};
}

}  // namespace xs
