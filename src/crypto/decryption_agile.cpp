/*
 * Decrypts a package whose parameters are written in an XML descriptor. decryptAgile steps over
 * the fixed header, has parseAgileDescriptor turn the XML into keyData and passwordKey, derives
 * the package key with agilePackageKey and uses it in decryptAgilePackage. The two parameter sets
 * must stay apart: passwordKey's hash, salt and sizes unlock the package key, while keyData's
 * govern the package itself. The descriptor checks run first, and later steps lean on them for a
 * 16-byte block and a usable key size.
 */
#include "crypto/decryption_agile.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>

#include "base/byte_order.h"
#include "base/xml_space.h"
#include "crypto/crypto_failures.h"
#include "crypto/libcrypto.h"
#include "xml/xml.h"

namespace xs {

using namespace crypto_failures;

namespace {

// A multiple of the 16-byte AES block, so a partial block can occur just at the end of the
// encrypted bytes.
constexpr std::size_t kSegmentSize = 4096;
constexpr std::string_view kPasswordEncryptorUri =
    "http://schemas.microsoft.com/office/2006/keyEncryptor/password";
// The block key of encryptedKeyValue (MS-OFFCRYPTO 2.3.4.13).
constexpr unsigned char kKeyValueBlockKey[] = {0x14, 0x6e, 0x0b, 0xe7, 0xab, 0xac, 0xd0, 0xd6};


// Whitespace is dropped before the length test, so a value wrapped over lines is accepted. "AAEC
// AwQ=" becomes eight characters, decodes to six bytes and loses one for the single '=', leaving
// 00 01 02 03 04. Empty text fails, and so does a missing attribute, which the callers pass as
// empty text.
Result<Bytes> decodeBase64(std::string_view text) {
  std::string compact;
  for (char c : text) {
    if (!isXmlSpace(c)) compact += c;
  }
  if (compact.empty() || compact.size() % 4 != 0) return fail(kBadBase64);
  auto crypto = libcrypto();
  if (!crypto) return std::unexpected(crypto.error());
  Bytes out(compact.size() / 4 * 3);
  int length = (*crypto)->EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(compact.data()),
                               static_cast<int>(compact.size()));
  if (length < 0) return fail(kBadBase64);
  // EVP_DecodeBlock counts the padding as zero bytes.
  std::size_t padding = compact.ends_with("==") ? 2 : compact.ends_with('=') ? 1 : 0;
  out.resize(static_cast<std::size_t>(length) - padding);
  return out;
}

// A count with a comma between each group of three digits, as failure texts write counts.
std::string withThousands(std::uint64_t value) {
  std::string digits = std::to_string(value);
  // Working from the right keeps the positions still to come valid after an insertion: 10000000
  // becomes 10000,000 with at = 8, then 10,000,000 with at = 5, and at = 2 ends the loop.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

Result<std::uint32_t> parseNumber(const char* text) {
  std::string_view view = text == nullptr ? std::string_view() : std::string_view(text);
  std::uint32_t value = 0;
  // from_chars skips no spaces, takes no sign for an unsigned type and reports overflow as an
  // error. It stops quietly at the first non-digit, so "16px" is caught by comparing end with the
  // end of the text.
  auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
  if (view.empty() || error != std::errc() || end != view.data() + view.size())
    return fail(kBadNumber);
  return value;
}

// The attributes that keyData and the password's encryptedKey share, which are all of
// keyData's: AES in CBC mode with a 16-byte block, a key of 128, 192 or 256 bits, a supported
// hash and a salt.
Result<AgileKeyData> readCipherParameters(const XmlTag& tag) {
  // An absent attribute reads as empty text, which matches no accepted name and so fails like an
  // unknown one.
  auto text = [&](std::string_view name) {
    const char* value = tag.attribute(name);
    return value == nullptr ? std::string_view() : std::string_view(value);
  };
  if (text("cipherAlgorithm") != "AES")
    return fail(std::string(kUnsupportedCipher) + std::string(text("cipherAlgorithm")));
  if (text("cipherChaining") != "ChainingModeCBC")
    return fail(std::string(kUnsupportedChaining) + std::string(text("cipherChaining")));
  auto blockSize = parseNumber(tag.attribute("blockSize"));
  if (!blockSize) return std::unexpected(blockSize.error());
  auto keyBits = parseNumber(tag.attribute("keyBits"));
  if (!keyBits) return std::unexpected(keyBits.error());
  // decryptAgilePackage divides by the block size and decryptAesCbc insists on a 16-byte IV; both
  // depend on this test.
  if (*blockSize != 16 || (*keyBits != 128 && *keyBits != 192 && *keyBits != 256))
    return fail(kUnsupportedAesSizes);
  auto hashAlgorithm = hashAlgorithmNamed(text("hashAlgorithm"));
  if (!hashAlgorithm) return std::unexpected(hashAlgorithm.error());
  auto salt = decodeBase64(text("saltValue"));
  if (!salt) return std::unexpected(salt.error());
  return AgileKeyData{*hashAlgorithm, std::move(*salt), *blockSize, *keyBits / 8};
}

// Takes keyData and the encryptedKey of the password key encryptor; other key encryptors
// (certificates) are passed over.
class DescriptorReader : public XmlHandler {
 public:
  void onStart(const XmlTag& tag) override {
    std::string_view name = tag.localName();
    // The first keyData is kept: once the optional is filled, a later element of that name is
    // passed over.
    if (name == "keyData" && !keyData) {
      status = readKeyData(tag);
    } else if (name == "keyEncryptor") {
      const char* uri = tag.attribute("uri");
      inPasswordEncryptor = uri != nullptr && uri == kPasswordEncryptorUri;
    } else if (name == "encryptedKey" && inPasswordEncryptor && !passwordKey) {
      status = readPasswordKey(tag);
    }
    // The first fault ends the parse.
    if (!status) stop = true;
  }
  void onEnd(const XmlTag& tag) override {
    if (tag.localName() == "keyEncryptor") inPasswordEncryptor = false;
  }

  // Holds the fault of a rejected element until parseAgileDescriptor looks at it after the parse.
  Status status;
  std::optional<AgileKeyData> keyData;
  std::optional<AgilePasswordKey> passwordKey;

 private:
  Status readKeyData(const XmlTag& tag) {
    auto parameters = readCipherParameters(tag);
    if (!parameters) return std::unexpected(parameters.error());
    keyData = std::move(*parameters);
    return {};
  }

  Status readPasswordKey(const XmlTag& tag) {
    auto parameters = readCipherParameters(tag);
    if (!parameters) return std::unexpected(parameters.error());
    auto spinCount = parseNumber(tag.attribute("spinCount"));
    if (!spinCount) return std::unexpected(spinCount.error());
    // The spin count is the number of hash rounds iteratedHash will run, so the file sets the
    // running time; it is bounded before it is stored.
    if (*spinCount > kMaxSpinCount)
      return fail(std::string(kSpinCountAbove) + withThousands(kMaxSpinCount));
    const char* value = tag.attribute("encryptedKeyValue");
    auto encryptedKeyValue = decodeBase64(value == nullptr ? "" : value);
    if (!encryptedKeyValue) return std::unexpected(encryptedKeyValue.error());
    passwordKey = AgilePasswordKey{.hashAlgorithm = parameters->hashAlgorithm,
                                   .salt = std::move(parameters->salt),
                                   .spinCount = *spinCount,
                                   .blockSize = parameters->blockSize,
                                   .keyBytes = parameters->keyBytes,
                                   .encryptedKeyValue = std::move(*encryptedKeyValue)};
    return {};
  }

  // True between the start and end of a keyEncryptor with the password URI. encryptedKey has the
  // same name under other encryptors, so the element name alone can't tell them apart.
  bool inPasswordEncryptor = false;
};

}  // namespace

Result<AgileDescriptor> parseAgileDescriptor(std::string_view xml) {
  DescriptorReader reader;
  if (auto parsed = parseXml(xml, reader); !parsed)
    return fail(std::string(kBadDescriptor) + parsed.error().text);
  // A rejected element leaves its optional empty, so the status must be tested before the two
  // absence checks, or a bad cipher name in keyData would be reported as missing keyData.
  if (!reader.status) return std::unexpected(reader.status.error());
  if (!reader.keyData) return fail(kNoKeyData);
  if (!reader.passwordKey) return fail(kNoPasswordKey);
  return AgileDescriptor{std::move(*reader.keyData), std::move(*reader.passwordKey)};
}

// With SHA-512 and a 32-byte key, the first 32 of the 64 hash bytes are used. With SHA-1, the 20
// hash bytes are followed by twelve bytes of 0x36.
Result<Bytes> agileBlockKey(HashAlgorithm algorithm, ByteView iteratedPasswordHash,
                            ByteView blockKey, std::size_t keyBytes) {
  auto derived = hash(algorithm, {iteratedPasswordHash, blockKey});
  if (!derived) return derived;
  return fitToSize(*derived, keyBytes);
}

Result<Bytes> agileSegmentIv(HashAlgorithm algorithm, ByteView salt, std::uint32_t segment,
                             std::size_t blockSize) {
  // Segment 1 is hashed as the salt followed by 01 00 00 00; the index, not the byte offset, goes
  // in.
  const auto index = littleEndian32(segment);
  auto iv = hash(algorithm, {salt, index});
  if (!iv) return iv;
  return fitToSize(*iv, blockSize);
}

Result<Bytes> agilePackageKey(const AgileDescriptor& descriptor, ByteView password) {
  const AgilePasswordKey& encryptor = descriptor.passwordKey;
  auto passwordHash =
      iteratedHash(encryptor.hashAlgorithm, encryptor.salt, password, encryptor.spinCount);
  if (!passwordHash) return passwordHash;
  auto key =
      agileBlockKey(encryptor.hashAlgorithm, *passwordHash, kKeyValueBlockKey, encryptor.keyBytes);
  if (!key) return key;
  // The encryptor's salt serves twice: hashed with the password above, and here, fitted to one
  // block, as the IV.
  auto packageKey = decryptAesCbc(*key, fitToSize(encryptor.salt, encryptor.blockSize),
                                  encryptor.encryptedKeyValue);
  if (!packageKey) return packageKey;
  // CBC yields whole blocks, so a 24-byte package key comes out of 32 decrypted bytes, and the
  // last 8 are dropped. The test comes first because resize would otherwise extend a short key
  // with zeros.
  if (packageKey->size() < descriptor.keyData.keyBytes)
    return fail(kPackageKeyTooShort);
  packageKey->resize(descriptor.keyData.keyBytes);
  return packageKey;
}

Result<Bytes> decryptAgilePackage(const AgileKeyData& keyData, ByteView packageKey,
                                  ByteView encryptedPackage) {
  auto stream = readEncryptedPackage(encryptedPackage);
  if (!stream) return std::unexpected(stream.error());
  const std::uint64_t size = stream->size;
  const ByteView segments = stream->encrypted;

  Bytes package;
  package.reserve(segments.size());
  // Each segment is decrypted on its own with a fresh IV. The loop runs to the declared size,
  // which readEncryptedPackage has held to at most segments.size(), so the subtraction below can't
  // wrap. With size 5000 and 5008 encrypted bytes, the segments are 4096 and 912 bytes long, and
  // the 5008 plain bytes are cut to 5000.
  for (std::size_t offset = 0, index = 0; offset < size; offset += kSegmentSize, ++index) {
    std::size_t length = std::min(kSegmentSize, segments.size() - offset);
    // decryptAesCbc refuses a partial block, so leftover bytes at the end are dropped here.
    length -= length % keyData.blockSize;
    auto iv = agileSegmentIv(keyData.hashAlgorithm, keyData.salt, static_cast<std::uint32_t>(index),
                             keyData.blockSize);
    if (!iv) return iv;
    auto plain = decryptAesCbc(packageKey, *iv, segments.subspan(offset, length));
    if (!plain) return plain;
    package.insert(package.end(), plain->begin(), plain->end());
  }
  // Dropping a partial block can leave too little: size 20 with 20 encrypted bytes gives 16 plain
  // bytes and fails here.
  if (package.size() < size) return fail(kPackageTooShort);
  package.resize(size);
  return package;
}

Result<Bytes> decryptAgile(ByteView encryptionInfo, ByteView encryptedPackage, ByteView password,
                           KeyStretching stretching) {
  // The version, then a reserved field; the XML descriptor fills the rest.
  ByteReader info(encryptionInfo);
  // These two reads matter for moving the reader 8 bytes on to the XML; their values aren't used.
  [[maybe_unused]] std::uint32_t version = info.get32();
  [[maybe_unused]] std::uint32_t reserved = info.get32();
  ByteView xml = info.getBytes(info.remaining());
  if (!info.ok()) return fail(kEncryptionInfoTooShort);
  auto descriptor =
      parseAgileDescriptor(std::string_view(reinterpret_cast<const char*>(xml.data()), xml.size()));
  if (!descriptor) return std::unexpected(descriptor.error());
  // This must come before agilePackageKey, which takes the spin count from the descriptor. At 0,
  // iteratedHash returns the first hash unchanged.
  if (stretching == KeyStretching::kNone) descriptor->passwordKey.spinCount = 0;
  auto packageKey = agilePackageKey(*descriptor, password);
  if (!packageKey) return packageKey;
  return decryptAgilePackage(descriptor->keyData, *packageKey, encryptedPackage);
}

}  // namespace xs
