// Fuzz target for the decoding of XML parts: whatever the bytes, decodeXmlToUtf8 ends in
// success or in the one failure it has, an unsupported label. Text taken for UTF-8 comes back
// untouched (it may be invalid UTF-8: that is the parser's concern); text decoded from any
// other encoding comes back as valid UTF-8, since invalid bytes become U+FFFD.

#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "text/encodings.h"

using namespace xs;

namespace {

// Valid UTF-8 by ICU's reading: no stray or missing continuation bytes, no overlong forms,
// no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const std::string& text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string text = input;
  auto decoded = decodeXmlToUtf8(text);
  if (!decoded) {
    if (!decoded.error().text.starts_with("xml: unsupported encoding \"")) __builtin_trap();
    if (decoded.error().text.find('\n') != std::string::npos) __builtin_trap();
    if (text != input) __builtin_trap();  // a failure leaves the text as it was
    return 0;
  }
  // Untouched, or decoded: a decoder writes nothing but valid UTF-8.
  if (text != input && !isValidUtf8(text)) __builtin_trap();
  // UTF-8 with a byte-order mark is always left untouched.
  if (input.starts_with("\xEF\xBB\xBF") && text != input) __builtin_trap();
  return 0;
}
