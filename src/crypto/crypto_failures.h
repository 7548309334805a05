#pragma once
// The crypto layer's failure texts.

namespace xs::crypto_failures {

// What any file that is neither a zip package nor an encrypted one it can decrypt fails with;
// the save says the same of a file name extension it can't write.
inline constexpr char kUnsupportedFormat[] = "unsupported workbook file format";

}  // namespace xs::crypto_failures
