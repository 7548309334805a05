#pragma once
// The base layer's failure texts beside kOutOfMemory (failure.h), each on one line.

namespace xs::base_failures {

// "cannot load SONAME: " and why: the loader's text, or kNoSymbol and the symbol's name.
inline constexpr char kCannotLoad[] = "cannot load ";
inline constexpr char kNoSymbol[] = "no symbol ";

}  // namespace xs::base_failures
