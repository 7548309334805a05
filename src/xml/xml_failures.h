#pragma once
// The xml layer's failure texts.

namespace xs::xml_failures {

inline constexpr char kOutOfMemory[] = "xml: out of memory";

}  // namespace xs::xml_failures
