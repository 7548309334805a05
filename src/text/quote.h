#pragma once
// Quoting of values put into failure texts, so that a text stays one readable line whatever
// the value holds.

#include <string>
#include <string_view>

#include "base/failure.h"

namespace xs {

// The text in double quotes, with quotes, backslashes and unprintable characters escaped by
// a backslash: \" \\ \a \b \f \n \r \t \v, other characters below U+0080 as \xNN, other
// unprintable characters (by ICU's reading, and U+00A0) as \uNNNN or \UNNNNNNNN, and each
// byte of an invalid UTF-8 sequence as \xNN. Printable characters stand as they are.
std::string quoteText(std::string_view text);

// The text as it is when it is not empty and holds no blank nor anything quoteText escapes;
// otherwise quoteText's form. So a value printed among others on a line can't be mistaken
// for two values or run into the next line.
std::string quoteUnlessPlain(std::string_view text);

// quoteUnlessPlain for text that is shown as output rather than in a failure: ICU is loaded
// first where the text goes beyond ASCII (quoteText alone escapes every such character when
// it can't load it), and failing to load it is the failure.
[[nodiscard]] Result<std::string> quoteShownText(std::string_view text);

}  // namespace xs
