#pragma once
// The hashes and AES block modes that Office decryption uses, over OpenSSL's EVP interface,
// and the key and IV steps shared by agile and standard encryption (MS-OFFCRYPTO).

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "base/failure.h"

namespace xs {

using Bytes = std::vector<unsigned char>;
using ByteView = std::span<const unsigned char>;

enum class HashAlgorithm { kSha1, kSha256, kSha384, kSha512 };

// The algorithm named as MS-OFFCRYPTO's agile descriptor names it ("SHA1" or "SHA-1",
// "SHA256", "SHA384", "SHA512"), or a failure for any other name.
[[nodiscard]] Result<HashAlgorithm> hashAlgorithmNamed(std::string_view name);

// The hash of the concatenated pieces.
[[nodiscard]] Result<Bytes> hash(HashAlgorithm algorithm, std::initializer_list<ByteView> pieces);

// The password hash of both mechanisms: H0 = H(salt + password), then
// Hn = H(n - 1 as 32-bit little-endian + Hn-1) for n = 1 .. iterations; returns H[iterations].
// The password is in UTF-16LE.
[[nodiscard]] Result<Bytes> iteratedHash(HashAlgorithm algorithm, ByteView salt, ByteView password,
                                         std::uint32_t iterations);

// How a password becomes a key: through the hash rounds the file declares (the tool always),
// or through none (H0 only). Only fuzzing asks for none: the key is then wrong for every real
// file, yet every step after the derivation still runs, thousands of times faster.
enum class KeyStretching { kDeclared, kNone };

// The bytes cut to `size`, or padded to it with 0x36 (how MS-OFFCRYPTO fits keys and IVs).
Bytes fitToSize(ByteView bytes, std::size_t size);

// Decrypts whole 16-byte blocks without padding. Keys of 16, 24 or 32 bytes; other sizes
// fail. ECB takes no IV; CBC takes a 16-byte one.
[[nodiscard]] Result<Bytes> decryptAesEcb(ByteView key, ByteView data);
[[nodiscard]] Result<Bytes> decryptAesCbc(ByteView key, ByteView iv, ByteView data);

// A 32-bit counter as the hashes take it: 4 bytes, little-endian.
std::array<unsigned char, 4> littleEndian32(std::uint32_t value);

// The EncryptedPackage stream of both mechanisms: the package's size as 64-bit little-endian,
// then the encrypted bytes, which hold at least that many.
struct EncryptedPackage {
  std::uint64_t size = 0;
  ByteView encrypted;
};
[[nodiscard]] Result<EncryptedPackage> readEncryptedPackage(ByteView stream);

}  // namespace xs
