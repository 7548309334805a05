#pragma once
// The text layer's failure texts, each on one line. A text that ends in a blank or a colon is
// followed by what it names (the declared label, the converter's name, ICU's error).

namespace xs::text_failures {

inline constexpr char kUnsupportedEncoding[] = "xml: unsupported encoding ";
inline constexpr char kConverterOpen[] = "xml: can not open the text converter ";
inline constexpr char kConversionFailed[] = "xml: text conversion failed: ";

}  // namespace xs::text_failures
