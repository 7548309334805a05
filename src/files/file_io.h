#pragma once
// Reading a whole file, with failures in the tool's words.

#include <string>
#include <vector>

#include "base/failure.h"

namespace xs {

// Reads the file at path (already cleaned). Failures: "open PATH: ..." when it can't be
// opened, "read PATH: ..." when it can't be read (a directory: is a directory).
[[nodiscard]] Result<std::vector<unsigned char>> readWholeFile(const std::string& path);

}  // namespace xs
