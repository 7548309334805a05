#pragma once
// The failure texts of reading entries, shared by the whole-buffer and the streaming reader.

namespace xs::zip_failures {

inline constexpr char kNotValid[] = "zip: not a valid zip file";
inline constexpr char kUnsupportedMethod[] = "zip: unsupported compression algorithm";
inline constexpr char kEncrypted[] = "zip: unsupported encrypted entry";
inline constexpr char kCorruptDeflate[] = "zip: corrupt deflate data";
inline constexpr char kChecksum[] = "zip: checksum error";
inline constexpr char kOutOfMemory[] = "zip: out of memory";

}  // namespace xs::zip_failures
