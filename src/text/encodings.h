#pragma once
// Text encodings of XML parts. Parts are parsed as UTF-8; a part written in another encoding
// is decoded to UTF-8 first. Encodings are named by the labels of the WHATWG Encoding
// Standard and decoded as it defines them: bytes that are invalid in the encoding become
// U+FFFD, they are no failure.

#include <string>
#include <string_view>

#include "base/failure.h"

namespace xs {

// Makes an XML part's text UTF-8 before parsing. The encoding is found as Appendix F of the
// W3C's XML 1.0 Recommendation finds it: a byte-order mark decides (EF BB BF UTF-8, FF FE
// UTF-16LE, FE FF UTF-16BE); without one, the first bytes 3C 00 3F 00 mean UTF-16LE and 00 3C 00 3F
// UTF-16BE; otherwise the encoding="..." of an XML declaration at the very start names it;
// no declaration or no encoding in it means UTF-8.
//
// Text in another encoding is decoded in place and a UTF-16 byte-order mark is dropped with
// it. UTF-8 text is left untouched, a UTF-8 byte-order mark included (the parser skips it):
// the common case costs a look at the first bytes and no copy. The declaration is not
// rewritten, so the caller parses the result as UTF-8 whatever the declaration says.
//
// An unknown label, or one of the "replacement" encoding, fails with one line:
// xml: unsupported encoding "LABEL", the label as written.
[[nodiscard]] Status decodeXmlToUtf8(std::string& text);

// Whether decodeXmlToUtf8 leaves a text that begins with head as it is (UTF-8, a UTF-8
// byte-order mark or none). head must hold the whole XML declaration when there is one.
[[nodiscard]] bool isUtf8Xml(std::string_view head);

// The WHATWG name of the encoding that a label stands for ("windows-1252" for " Latin1 "),
// the label matched as the standard matches labels: ASCII white space around it trimmed,
// ASCII letters compared case-insensitively. Empty for an unknown label.
std::string_view encodingForLabel(std::string_view label);

}  // namespace xs
