#pragma once
// Paths as the tool shows them in its messages.

#include <string>
#include <string_view>

namespace xs {

// Cleans a path lexically: repeated separators collapse to one, "." elements are dropped, a
// ".." element removes the element before it (and is dropped at the root), an empty path
// becomes ".".
std::string cleanPath(std::string_view path);

// The path as a failure text shows it: on one line, whatever it holds. Control characters
// are written as escapes (\n, \t, \r, \a, \b, \f, \v, else \xHH); everything else as it is.
std::string printablePath(std::string_view path);

// "OP PATH: DESCRIPTION" with the path made printable.
std::string pathFailureText(std::string_view operation, std::string_view path,
                            std::string_view description);

// pathFailureText with the system's description of errnum in lower case, for example
// "open book.xlsx: no such file or directory".
std::string systemFailureText(std::string_view operation, std::string_view path, int errnum);

}  // namespace xs
