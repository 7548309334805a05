#pragma once
// Paths as the tool shows them in its messages.

#include <string>
#include <string_view>

namespace xs {

// Cleans a path lexically: repeated separators collapse to one, "." elements are dropped, a
// ".." element removes the element before it (and is dropped at the root), an empty path
// becomes ".".
std::string cleanPath(std::string_view path);

// "OP PATH: DESCRIPTION", the system's description of errnum in lower case, for example
// "open book.xlsx: no such file or directory".
std::string systemFailureText(std::string_view operation, std::string_view path, int errnum);

}  // namespace xs
