#pragma once
// The files layer's failure texts (after "write PATH: " and the like).

namespace xs::files_failures {

inline constexpr char kReplacedSinceRead[] = "replaced by another file since it was read";

}  // namespace xs::files_failures
