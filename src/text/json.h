#pragma once
// JSON strings (RFC 8259) from any bytes: the one place where text becomes a JSON value.

#include <string>
#include <string_view>

namespace xs {

// Appends text to out as a JSON string in double quotes. Valid UTF-8 stands as it is, except
// the quote and the backslash (\" and \\) and the characters below U+0020 and U+007F, which
// are written as \u00XX. Bytes that are not UTF-8 (each maximal ill-formed subsequence, as
// Unicode recommends) become U+FFFD, written \ufffd: the result is valid JSON, and valid
// UTF-8, whatever the bytes.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace xs
