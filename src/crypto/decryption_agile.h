#pragma once
// Agile encryption (MS-OFFCRYPTO 2.3.4.10 to 2.3.4.15): an XML descriptor names the
// algorithms; a key derived from the password decrypts the package key, which decrypts the
// package in segments of 4,096 bytes. Each step is its own function.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "crypto/decryption_crypto.h"

namespace xs {

// The keyData element: how the package itself is encrypted.
struct AgileKeyData {
  HashAlgorithm hashAlgorithm = HashAlgorithm::kSha1;
  Bytes salt;
  std::size_t blockSize = 0;
  std::size_t keyBytes = 0;
};

// The password key encryptor: how the package key is encrypted under the password.
struct AgilePasswordKey {
  HashAlgorithm hashAlgorithm = HashAlgorithm::kSha1;
  Bytes salt;
  std::uint32_t spinCount = 0;
  std::size_t blockSize = 0;
  std::size_t keyBytes = 0;
  Bytes encryptedKeyValue;
};

struct AgileDescriptor {
  AgileKeyData keyData;
  AgilePasswordKey passwordKey;
};

// Office writes 100,000; more than this is refused rather than spun through.
inline constexpr std::uint32_t kMaxSpinCount = 10'000'000;

// Reads the XML descriptor that follows the 8-byte version header of EncryptionInfo. Only
// AES in CBC mode with SHA-1, SHA-256, SHA-384 or SHA-512 is accepted.
[[nodiscard]] Result<AgileDescriptor> parseAgileDescriptor(std::string_view xml);

// The key for one block key: H(iterated password hash + block key), cut to keyBytes or
// padded to it with 0x36.
[[nodiscard]] Result<Bytes> agileBlockKey(HashAlgorithm algorithm, ByteView iteratedPasswordHash,
                                          ByteView blockKey, std::size_t keyBytes);

// The IV of a package segment: H(keyData salt + segment index as 32-bit little-endian),
// fitted to the block size.
[[nodiscard]] Result<Bytes> agileSegmentIv(HashAlgorithm algorithm, ByteView salt,
                                           std::uint32_t segment, std::size_t blockSize);

// The package key: encryptedKeyValue decrypted with the password's key, IV the encryptor's
// salt, cut to keyData's key size. The password is in UTF-16LE.
[[nodiscard]] Result<Bytes> agilePackageKey(const AgileDescriptor& descriptor, ByteView password);

// EncryptedPackage (its size as 64-bit little-endian, then the segments) decrypted and cut
// to the declared size.
[[nodiscard]] Result<Bytes> decryptAgilePackage(const AgileKeyData& keyData, ByteView packageKey,
                                                ByteView encryptedPackage);

// The whole mechanism: EncryptionInfo and EncryptedPackage streams in, the package out.
[[nodiscard]] Result<Bytes> decryptAgile(ByteView encryptionInfo, ByteView encryptedPackage,
                                         ByteView password,
                                         KeyStretching stretching = KeyStretching::kDeclared);

}  // namespace xs
