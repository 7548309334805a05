#pragma once
// Standard encryption (MS-OFFCRYPTO 2.3.4.5 to 2.3.4.9): a binary EncryptionHeader and
// EncryptionVerifier; a key derived from the password with SHA-1 decrypts the whole package
// with AES in ECB mode. Each step is its own function.

#include <cstddef>
#include <cstdint>

#include "base/failure.h"
#include "crypto/decryption_crypto.h"

namespace xs {

// What the derivation and the decryption take from EncryptionInfo.
struct StandardHeader {
  std::size_t keyBytes = 0;  // AES-128, -192 or -256
  Bytes salt;
};

// Office's fixed number of password hash rounds for standard encryption.
inline constexpr std::uint32_t kStandardSpinCount = 50'000;

// Reads EncryptionInfo (version, flags, EncryptionHeader, EncryptionVerifier). Only AES with
// SHA-1 is accepted; RC4 (CryptoAPI) and external providers are not.
[[nodiscard]] Result<StandardHeader> parseStandardHeader(ByteView encryptionInfo);

// The key from the final hash H(Hn + block 0): X1 = SHA-1 of 64 bytes of 0x36 XOR the hash,
// X2 the same with 0x5c, the key the first keyBytes of X1 + X2.
[[nodiscard]] Result<Bytes> standardKeyFromHash(ByteView finalHash, std::size_t keyBytes);

// The whole derivation from the password (UTF-16LE) to the key.
[[nodiscard]] Result<Bytes> standardKey(const StandardHeader& header, ByteView password,
                                        KeyStretching stretching = KeyStretching::kDeclared);

// EncryptedPackage (its size as 64-bit little-endian, then AES-ECB blocks) decrypted and cut
// to the declared size.
[[nodiscard]] Result<Bytes> decryptStandardPackage(ByteView key, ByteView encryptedPackage);

// The whole mechanism: EncryptionInfo and EncryptedPackage streams in, the package out.
[[nodiscard]] Result<Bytes> decryptStandard(ByteView encryptionInfo, ByteView encryptedPackage,
                                            ByteView password,
                                            KeyStretching stretching = KeyStretching::kDeclared);

}  // namespace xs
