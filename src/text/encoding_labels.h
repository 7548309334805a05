#pragma once
// The label table of the WHATWG Encoding Standard: every label and the name of the encoding
// it stands for, as the standard writes them (lower case).

#include <span>
#include <string_view>

namespace xs {

struct EncodingLabel {
  std::string_view label;     // e.g. "latin1"
  std::string_view encoding;  // e.g. "windows-1252"
};

// Every label of the standard, sorted by label.
std::span<const EncodingLabel> encodingLabels();

}  // namespace xs
