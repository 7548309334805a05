#pragma once
// How a failure text shows bytes it can't show as they are: the one escape of a control
// character, and hexadecimal digits for the escapes of other code points.

#include <cstdint>
#include <string>

namespace xs {

// Appends value as digits lower-case hexadecimal digits.
inline void appendHex(std::string& out, std::uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

// Appends the escape of an ASCII control character (below 0x20, or DEL): \a \b \f \n \r \t \v
// by name, any other as \xHH.
inline void appendControlEscape(std::string& out, unsigned char byte) {
  switch (byte) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default:
      out += "\\x";
      appendHex(out, byte, 2);
  }
}

}  // namespace xs
