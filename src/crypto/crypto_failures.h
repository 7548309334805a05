#pragma once
// The crypto layer's failure texts.

namespace xs::crypto_failures {

// What any file that is neither a zip package nor an encrypted one it can decrypt fails with.
inline constexpr char kUnsupportedFormat[] = "unsupported workbook file format";

}  // namespace xs::crypto_failures
