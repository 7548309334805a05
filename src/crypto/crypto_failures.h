#pragma once
// The crypto layer's failure texts, each on one line. A text that ends in a blank or a colon is
// followed by what it names (a stream's name, a version, an algorithm).

namespace xs::crypto_failures {

// What any file that is neither a zip package nor an encrypted one it can decrypt fails with.
inline constexpr char kUnsupportedFormat[] = "unsupported workbook file format";

// Of compound file.
inline constexpr char kBadHeader[] = "compound file: bad header";
inline constexpr char kBadDirectory[] = "compound file: bad directory";
inline constexpr char kDirectoryLoops[] = "compound file: directory tree loops";
inline constexpr char kSectorOutOfRange[] = "compound file: sector index out of range";
inline constexpr char kChainLoops[] = "compound file: sector chain loops";
inline constexpr char kChainTooShort[] = "compound file: sector chain too short";
inline constexpr char kSectorPastTheEnd[] = "compound file: sector past the end of the file";
inline constexpr char kStreamLargerThanFile[] = "compound file: stream larger than the file";
inline constexpr char kNoStream[] = "compound file: no stream ";

// Of the encryption's descriptions and the decryption.
inline constexpr char kEncryptionInfoTooShort[] = "decryption: EncryptionInfo is too short";
inline constexpr char kPackageTooShort[] = "decryption: the encrypted package is too short";
inline constexpr char kUnsupportedVersion[] = "decryption: unsupported encryption version ";
inline constexpr char kBadBase64[] = "decryption: bad base64 value";
inline constexpr char kBadNumber[] = "decryption: bad number in the descriptor";
inline constexpr char kBadDescriptor[] = "decryption: bad descriptor: ";
inline constexpr char kNoKeyData[] = "decryption: the descriptor has no keyData";
inline constexpr char kNoPasswordKey[] = "decryption: the descriptor has no password key";
inline constexpr char kUnsupportedCipher[] = "decryption: unsupported cipher ";
inline constexpr char kUnsupportedChaining[] = "decryption: unsupported chaining ";
inline constexpr char kUnsupportedAesSizes[] = "decryption: unsupported AES key or block size";
inline constexpr char kSpinCountAbove[] = "decryption: spin count above ";
inline constexpr char kPackageKeyTooShort[] = "decryption: the encrypted package key is too short";
inline constexpr char kUnsupportedStandardFlags[] = "decryption: unsupported standard encryption flags";
inline constexpr char kUnsupportedStandardCipher[] = "decryption: unsupported standard encryption cipher";
inline constexpr char kUnsupportedStandardHash[] = "decryption: unsupported standard encryption hash";
inline constexpr char kUnsupportedSaltSize[] = "decryption: unsupported salt size";
inline constexpr char kUnsupportedKeySize[] = "decryption: unsupported key size";
inline constexpr char kUnsupportedAesKeySize[] = "decryption: unsupported AES key size";
inline constexpr char kNotWholeBlocks[] = "decryption: data is not whole cipher blocks";
inline constexpr char kIvNotOneBlock[] = "decryption: the IV is not one cipher block";
inline constexpr char kUnsupportedHash[] = "decryption: unsupported hash algorithm ";
inline constexpr char kHashFailed[] = "decryption: hash failed";
inline constexpr char kCipherFailed[] = "decryption: cipher failed";

}  // namespace xs::crypto_failures
