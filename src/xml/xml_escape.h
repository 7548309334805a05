#pragma once
// Escaping of text written into XML by the tool.

#include <string>
#include <string_view>

namespace xs {

// Appends text escaped for element content or an attribute value: & < > " ' tab LF CR
// become references (&amp; &lt; &gt; &#34; &#39; &#x9; &#xA; &#xD;); a byte sequence that
// is not valid UTF-8, or a character outside the XML character range, becomes U+FFFD.
void appendEscaped(std::string& out, std::string_view text);

}  // namespace xs
