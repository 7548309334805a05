#pragma once
// The one check of a well-formed UTF-8 sequence of more than one byte.

namespace xs {

// The length (2 to 4) of the well-formed UTF-8 sequence that starts at at, in text that ends at
// end: 0 when the lead byte starts none or the bytes after it break it (overlong forms,
// surrogates, values above U+10FFFF), -1 when the text ends before the sequence would.
inline int utf8SequenceLength(const unsigned char* at, const unsigned char* end) {
  const unsigned char lead = at[0];
  int length;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead < 0xC2) return 0;
  if (lead < 0xE0) {
    length = 2;
  } else if (lead < 0xF0) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead < 0xF5) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (end - at < length) return -1;
  if (at[1] < low || at[1] > high) return 0;
  for (int i = 2; i < length; ++i) {
    if (at[i] < 0x80 || at[i] > 0xBF) return 0;
  }
  return length;
}

}  // namespace xs
