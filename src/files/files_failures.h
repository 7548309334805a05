#pragma once
// The files layer's failure texts (after "write PATH: " and the like).

namespace xs::files_failures {

inline constexpr char kReplacedSinceRead[] = "replaced by another file since it was read";
inline constexpr char kNotARegularFile[] = "not a regular file";
inline constexpr char kReplacedTooOften[] = "replaced too often while waiting for its lock";

}  // namespace xs::files_failures
