#pragma once
// The zip layer's failure texts: reading entries (shared by the whole-buffer and the streaming
// reader) and compressing them.

namespace xs::zip_failures {

inline constexpr char kNotValid[] = "zip: not a valid zip file";
inline constexpr char kUnsupportedMethod[] = "zip: unsupported compression algorithm";
inline constexpr char kEncrypted[] = "zip: unsupported encrypted entry";
inline constexpr char kCorruptDeflate[] = "zip: corrupt deflate data";
inline constexpr char kChecksum[] = "zip: checksum error";
inline constexpr char kCompressionFailed[] = "zip: compression failed";
inline constexpr char kInvalidLevel[] = "zip: invalid compression level";

}  // namespace xs::zip_failures
