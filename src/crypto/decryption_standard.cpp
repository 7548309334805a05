/*
 * Decrypts a package described by a binary header, using AES in ECB mode and SHA-1 throughout.
 * decryptStandard chains three steps: parseStandardHeader reduces EncryptionInfo to a key size and
 * a salt, standardKey turns these and the password into a key, and decryptStandardPackage applies
 * it to the whole package in one go. No IV or segment index is involved, unlike in agile
 * encryption. Unsupported algorithms are turned away while parsing, before the costly hash rounds.
 */
#include "crypto/decryption_standard.h"

#include <span>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "crypto/crypto_failures.h"

namespace xs {

using namespace crypto_failures;

namespace {

constexpr std::size_t kMinHeaderSize = 32;  // the header's fixed fields before the CSP name
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kAesBlockSize = 16;

// EncryptionHeader flags.
constexpr std::uint32_t kCryptoApiFlag = 0x04;
constexpr std::uint32_t kExternalFlag = 0x10;
constexpr std::uint32_t kAesFlag = 0x20;

// EncryptionHeader algorithm identifiers.
constexpr std::uint32_t kAes128 = 0x660E;
constexpr std::uint32_t kAes192 = 0x660F;
constexpr std::uint32_t kAes256 = 0x6610;
constexpr std::uint32_t kSha1 = 0x8004;

// The key size of an AES algorithm identifier, 0 for other ciphers. An identifier of 0 with
// the AES flag means AES-128.
std::uint32_t aesKeyBits(std::uint32_t algorithm) {
  switch (algorithm) {
    case 0:
    case kAes128: return 128;
    case kAes192: return 192;
    case kAes256: return 256;
    default: return 0;
  }
}

}  // namespace

// EncryptionInfo's fields in order: the version, the flags, the header's size, the
// EncryptionHeader, then the EncryptionVerifier, of which the salt is used.
Result<StandardHeader> parseStandardHeader(ByteView encryptionInfo) {
  ByteReader info(encryptionInfo);
  [[maybe_unused]] std::uint32_t version = info.get32();
  [[maybe_unused]] std::uint32_t infoFlags = info.get32();
  std::uint32_t headerSize = info.get32();
  // The minimum of 32 bytes also covers the five 32-bit header fields read below, 20 bytes in all,
  // which is why the header reader isn't checked again.
  if (!info.ok() || headerSize < kMinHeaderSize) return fail(kEncryptionInfoTooShort);
  // The header gets a reader of its own, while info moves past all headerSize bytes. The salt is
  // thus found after a CSP name of any length, and a size beyond the stream fails at the next
  // check.
  ByteReader header(info.getBytes(headerSize));
  std::uint32_t saltSize = info.get32();
  // Sixteen bytes are taken whatever saltSize says; a different declared size is refused further
  // down.
  ByteView salt = info.getBytes(kSaltSize);
  if (!info.ok()) return fail(kEncryptionInfoTooShort);

  std::uint32_t flags = header.get32();
  [[maybe_unused]] std::uint32_t sizeExtra = header.get32();
  std::uint32_t algorithm = header.get32();
  std::uint32_t hashAlgorithm = header.get32();
  std::uint32_t keyBits = header.get32();
  if ((flags & kCryptoApiFlag) == 0 || (flags & kAesFlag) == 0 || (flags & kExternalFlag) != 0)
    return fail(kUnsupportedStandardFlags);
  std::uint32_t expectedBits = aesKeyBits(algorithm);
  // The identifier and the stated size must agree: 0x6610 with 256 passes, 0x6610 with 128
  // doesn't. The first test is needed because an unknown identifier gives 0, which a keyBits of 0
  // would match.
  if (expectedBits == 0 || keyBits != expectedBits)
    return fail(kUnsupportedStandardCipher);
  // A hash identifier of 0 is accepted as SHA-1 too.
  if (hashAlgorithm != kSha1 && hashAlgorithm != 0)
    return fail(kUnsupportedStandardHash);
  if (saltSize != kSaltSize) return fail(kUnsupportedSaltSize);
  return StandardHeader{keyBits / 8, Bytes(salt.begin(), salt.end())};
}

// The hash is XORed into the start of two 64-byte blocks, so a 20-byte hash leaves the last 44
// bytes as plain fill. The two SHA-1 results joined give 40 bytes: a 16-byte key lies wholly in
// the first, a 32-byte key takes 20 bytes from the first and 12 from the second.
Result<Bytes> standardKeyFromHash(ByteView finalHash, std::size_t keyBytes) {
  Bytes inner(64, 0x36);
  Bytes outer(64, 0x5c);
  for (std::size_t i = 0; i < finalHash.size() && i < inner.size(); ++i) {
    inner[i] ^= finalHash[i];
    outer[i] ^= finalHash[i];
  }
  auto x1 = hash(HashAlgorithm::kSha1, {inner});
  if (!x1) return x1;
  auto x2 = hash(HashAlgorithm::kSha1, {outer});
  if (!x2) return x2;
  x1->insert(x1->end(), x2->begin(), x2->end());
  // Past 40 bytes resize would fill the key with zeros, so such a size fails instead.
  if (keyBytes > x1->size()) return fail(kUnsupportedKeySize);
  x1->resize(keyBytes);
  return x1;
}

Result<Bytes> standardKey(const StandardHeader& header, ByteView password,
                          KeyStretching stretching) {
  std::uint32_t rounds = stretching == KeyStretching::kDeclared ? kStandardSpinCount : 0;
  auto passwordHash = iteratedHash(HashAlgorithm::kSha1, header.salt, password, rounds);
  if (!passwordHash) return passwordHash;
  // A block number of 0 is hashed in after the rounds, even when the rounds are skipped.
  const unsigned char block[4] = {0, 0, 0, 0};
  auto finalHash = hash(HashAlgorithm::kSha1, {*passwordHash, block});
  if (!finalHash) return finalHash;
  return standardKeyFromHash(*finalHash, header.keyBytes);
}

Result<Bytes> decryptStandardPackage(ByteView key, ByteView encryptedPackage) {
  auto stream = readEncryptedPackage(encryptedPackage);
  if (!stream) return std::unexpected(stream.error());
  const std::uint64_t size = stream->size;
  const ByteView blocks = stream->encrypted;
  // decryptAesEcb refuses partial blocks, so up to 15 trailing bytes are left out. With size 100
  // and 115 encrypted bytes, 112 are decrypted and then cut to 100.
  auto package = decryptAesEcb(key, blocks.first(blocks.size() - blocks.size() % kAesBlockSize));
  if (!package) return package;
  // The declared size was checked against the encrypted bytes before the cut to whole blocks, so
  // it's compared again with what came out.
  if (package->size() < size) return fail(kPackageTooShort);
  package->resize(size);
  return package;
}

Result<Bytes> decryptStandard(ByteView encryptionInfo, ByteView encryptedPackage,
                              ByteView password, KeyStretching stretching) {
  auto header = parseStandardHeader(encryptionInfo);
  if (!header) return std::unexpected(header.error());
  // The header supplies both the salt and the key size, so it must be parsed before the key can be
  // derived.
  auto key = standardKey(*header, password, stretching);
  if (!key) return key;
  return decryptStandardPackage(*key, encryptedPackage);
}

}  // namespace xs
