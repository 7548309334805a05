#pragma once
// Writing XML: the declaration of every part the tool writes, the escaper and the attribute
// writer.

#include <string>
#include <string_view>

namespace xs {

// The XML declaration that begins every part the tool writes anew, with its line feed.
inline constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Appends text escaped for element content or an attribute value: & < > " ' tab LF CR
// become references (&amp; &lt; &gt; &#34; &#39; &#x9; &#xA; &#xD;); a byte sequence that
// is not valid UTF-8, or a character outside the XML character range, becomes U+FFFD.
void appendEscaped(std::string& out, std::string_view text);

// Appends one attribute of a start tag: a blank, then prefix:localName="value" (localName="value"
// when the prefix is empty), the value escaped.
void appendAttribute(std::string& out, std::string_view prefix, std::string_view localName,
                     std::string_view value);

}  // namespace xs
