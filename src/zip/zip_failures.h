#pragma once
// The zip layer's failure texts: reading entries (shared by the whole-buffer and the streaming
// reader), compressing them, writing an archive and verifying a splice.

namespace xs::zip_failures {

inline constexpr char kNotValid[] = "zip: not a valid zip file";
inline constexpr char kUnsupportedMethod[] = "zip: unsupported compression algorithm";
inline constexpr char kEncrypted[] = "zip: unsupported encrypted entry";
inline constexpr char kCorruptDeflate[] = "zip: corrupt deflate data";
inline constexpr char kChecksum[] = "zip: checksum error";
inline constexpr char kCompressionFailed[] = "zip: compression failed";
inline constexpr char kInvalidLevel[] = "zip: invalid compression level";

// Writing an archive: misuse of the writer, and an entry that broke its own records.
inline constexpr char kArchiveFinished[] = "zip: the archive is already finished";
inline constexpr char kNameTooLong[] = "zip: file name too long";
inline constexpr char kSizeDiffers[] = "zip: an entry's data differs from its announced size";
inline constexpr char kOutgrewRecords[] = "zip: an entry's compressed data outgrew its records";

// A spliced stream that its verification refuses (the whole text is compressed instead).
inline constexpr char kSpliceDisagrees[] = "zip: the spliced stream disagrees with the intended text";
inline constexpr char kMiddleMoved[] = "zip: the middle moved";

}  // namespace xs::zip_failures
