#pragma once
// zlib's stream, owned: the Deflate level and window the package's entries are written with.

namespace xs {

// The Deflate level of every entry the tool compresses.
inline constexpr int kDeflateLevel = 6;

}  // namespace xs
