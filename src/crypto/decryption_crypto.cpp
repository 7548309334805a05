/*
 * Wraps the dynamically obtained libcrypto functions into the few hash and AES operations that
 * both encryption mechanisms share. Hashing goes through Hasher, which hash uses once and
 * iteratedHash reuses for its rounds; the two AES entry points meet in decryptAes. OpenSSL
 * contexts are owned by unique_ptrs whose deleters call back into the same function table, so
 * early returns release them too. Library errors become failures here, and callers see just a
 * Result.
 */
#include "crypto/decryption_crypto.h"

#include <algorithm>
#include <memory>
#include <string>

#include "base/byte_order.h"
#include "crypto/crypto_failures.h"
#include "crypto/libcrypto.h"

namespace xs {

using namespace crypto_failures;

namespace {

// The free function is reached through the Libcrypto table, so the deleter carries a pointer to
// it, and the table must outlive the context.
struct DigestContextDeleter {
  const Libcrypto* crypto;
  void operator()(EVP_MD_CTX* context) const { crypto->EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextDeleter>;

struct CipherContextDeleter {
  const Libcrypto* crypto;
  void operator()(EVP_CIPHER_CTX* context) const { crypto->EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;


const EVP_MD* digestOf(const Libcrypto& crypto, HashAlgorithm algorithm) {
  switch (algorithm) {
    case HashAlgorithm::kSha1: return crypto.EVP_sha1();
    case HashAlgorithm::kSha256: return crypto.EVP_sha256();
    case HashAlgorithm::kSha384: return crypto.EVP_sha384();
    case HashAlgorithm::kSha512: return crypto.EVP_sha512();
  }
  // Reached just for a value outside the enumeration; the switch covers the four named ones.
  return nullptr;
}

// One hash context used over and over, so that 100,000 rounds don't allocate 100,000 times.
class Hasher {
 public:
  Hasher(const Libcrypto& crypto, HashAlgorithm algorithm)
      : crypto_(crypto),
        digest_(digestOf(crypto, algorithm)),
        context_(crypto.EVP_MD_CTX_new(), DigestContextDeleter{&crypto}) {}

  // Initialising again resets the context, so a run owes nothing to the one before. A context that
  // could not be allocated shows up here as false, since the constructor can't report it. The
  // pieces are hashed as one run of bytes, with no separators or lengths between them.
  bool run(std::initializer_list<ByteView> pieces, Bytes& out) {
    if (!context_ || crypto_.EVP_DigestInit_ex(context_.get(), digest_, nullptr) != 1) return false;
    for (ByteView piece : pieces) {
      if (crypto_.EVP_DigestUpdate(context_.get(), piece.data(), piece.size()) != 1) return false;
    }
    out.resize(static_cast<std::size_t>(crypto_.EVP_MD_get_size(digest_)));
    unsigned int length = 0;
    return crypto_.EVP_DigestFinal_ex(context_.get(), out.data(), &length) == 1 &&
           length == out.size();
  }

 private:
  const Libcrypto& crypto_;
  const EVP_MD* digest_;
  DigestContext context_;
};

// Takes the key size in bytes, not bits: 32 picks AES-256. A null result is how decryptAes learns
// that the size is unsupported.
const EVP_CIPHER* aesCipher(const Libcrypto& crypto, std::size_t keySize, bool chained) {
  switch (keySize) {
    case 16: return chained ? crypto.EVP_aes_128_cbc() : crypto.EVP_aes_128_ecb();
    case 24: return chained ? crypto.EVP_aes_192_cbc() : crypto.EVP_aes_192_ecb();
    case 32: return chained ? crypto.EVP_aes_256_cbc() : crypto.EVP_aes_256_ecb();
    default: return nullptr;
  }
}

Result<Bytes> decryptAes(ByteView key, bool chained, const unsigned char* iv, ByteView data) {
  auto loaded = libcrypto();
  if (!loaded) return std::unexpected(loaded.error());
  const Libcrypto& crypto = **loaded;
  const EVP_CIPHER* cipher = aesCipher(crypto, key.size(), chained);
  if (cipher == nullptr) return fail(kUnsupportedAesKeySize);
  // Padding is switched off below, so OpenSSL would fail on a partial last block in the final
  // call; testing here gives that case its own failure text.
  if (data.size() % 16 != 0) return fail(kNotWholeBlocks);
  CipherContext context(crypto.EVP_CIPHER_CTX_new(), CipherContextDeleter{&crypto});
  // Without the padding call, OpenSSL would hold back the last block and try to strip padding from
  // it, though the callers cut the result by a declared size instead. For ECB iv is null.
  if (!context || crypto.EVP_DecryptInit_ex(context.get(), cipher, nullptr, key.data(), iv) != 1 ||
      crypto.EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1)
    return fail(kCipherFailed);
  Bytes out(data.size());
  // EVP takes int lengths: decrypt large data in pieces; CBC carries on between them.
  constexpr std::size_t kPiece = std::size_t{1} << 30;
  std::size_t written = 0;
  // A piece of 2^30 bytes fits an int and is a multiple of 16, so no block is split between calls.
  // Empty data skips the loop and gives an empty result.
  for (std::size_t offset = 0; offset < data.size(); offset += kPiece) {
    int length = 0;
    int pieceSize = static_cast<int>(std::min(kPiece, data.size() - offset));
    if (crypto.EVP_DecryptUpdate(context.get(), out.data() + written, &length, data.data() + offset,
                          pieceSize) != 1)
      return fail(kCipherFailed);
    written += static_cast<std::size_t>(length);
  }
  int length = 0;
  if (crypto.EVP_DecryptFinal_ex(context.get(), out.data() + written, &length) != 1)
    return fail(kCipherFailed);
  written += static_cast<std::size_t>(length);
  out.resize(written);
  return out;
}

}  // namespace

Result<HashAlgorithm> hashAlgorithmNamed(std::string_view name) {
  if (name == "SHA1" || name == "SHA-1") return HashAlgorithm::kSha1;
  if (name == "SHA256") return HashAlgorithm::kSha256;
  if (name == "SHA384") return HashAlgorithm::kSha384;
  if (name == "SHA512") return HashAlgorithm::kSha512;
  return fail(std::string(kUnsupportedHash) + std::string(name));
}

Result<Bytes> hash(HashAlgorithm algorithm, std::initializer_list<ByteView> pieces) {
  auto crypto = libcrypto();
  if (!crypto) return std::unexpected(crypto.error());
  Hasher hasher(**crypto, algorithm);
  Bytes out;
  if (!hasher.run(pieces, out)) return fail(kHashFailed);
  return out;
}

// The counter goes before the previous hash and starts at 0: the first round hashes 00 00 00 00
// followed by H0. With 0 iterations, H0 itself is returned.
Result<Bytes> iteratedHash(HashAlgorithm algorithm, ByteView salt, ByteView password,
                           std::uint32_t iterations) {
  auto crypto = libcrypto();
  if (!crypto) return std::unexpected(crypto.error());
  Hasher hasher(**crypto, algorithm);
  Bytes current;
  if (!hasher.run({salt, password}, current)) return fail(kHashFailed);
  Bytes next;
  for (std::uint32_t i = 0; i < iterations; ++i) {
    const auto iterator = littleEndian32(i);
    if (!hasher.run({iterator, current}, next)) return fail(kHashFailed);
    // Swapping lets the two buffers trade places, so later rounds reuse their storage and input
    // and output never share one.
    current.swap(next);
  }
  return current;
}

Bytes fitToSize(ByteView bytes, std::size_t size) {
  // The min keeps the end iterator inside the input. 20 bytes fitted to 32 gain twelve of 0x36; 64
  // fitted to 16 are cut here, and the resize then changes nothing.
  Bytes out(bytes.begin(), bytes.begin() + std::min(size, bytes.size()));
  out.resize(size, 0x36);
  return out;
}

Result<Bytes> decryptAesEcb(ByteView key, ByteView data) {
  return decryptAes(key, /*chained=*/false, nullptr, data);
}

Result<Bytes> decryptAesCbc(ByteView key, ByteView iv, ByteView data) {
  // EVP gets the IV as a bare pointer and reads 16 bytes from it, so a shorter one must be stopped
  // here.
  if (iv.size() != 16) return fail(kIvNotOneBlock);
  return decryptAes(key, /*chained=*/true, iv.data(), data);
}

std::array<unsigned char, 4> littleEndian32(std::uint32_t value) {
  std::string bytes;
  ByteWriter(bytes).put32(value);
  std::array<unsigned char, 4> out{};
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

Result<EncryptedPackage> readEncryptedPackage(ByteView stream) {
  ByteReader in(stream);
  EncryptedPackage package;
  package.size = in.get64();
  if (!in.ok()) return fail(kPackageTooShort);
  package.encrypted = in.getBytes(in.remaining());
  // Holding the declared size to the bytes present means callers can loop up to it or resize to it
  // without an invented size causing a huge allocation. The encrypted view points into the stream,
  // whose bytes must outlive it.
  if (package.size > package.encrypted.size()) return fail(kPackageTooShort);
  return package;
}

}  // namespace xs
