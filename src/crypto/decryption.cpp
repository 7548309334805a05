/*
 * Turns an encrypted workbook, given as bytes, into its decrypted package. A whole file goes
 * through decryptPackage, which takes two named streams out of the compound file and passes them
 * to decryptStreams with an empty password; a caller that already holds the streams can start
 * there. Both stream entry points end in decryptVersion and differ just in the key stretching they
 * ask for; it hands over to agile or standard decryption by version number. A failed step returns
 * at once, before the next one runs.
 */
#include "crypto/decryption.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "base/byte_order.h"
#include "crypto/compound_file.h"
#include "crypto/crypto_failures.h"
#include "crypto/decryption_agile.h"
#include "crypto/decryption_crypto.h"
#include "crypto/decryption_standard.h"

namespace xs {

using namespace crypto_failures;

namespace {

constexpr unsigned char kCompoundFileSignature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

Result<std::vector<unsigned char>> decryptVersion(std::span<const unsigned char> encryptionInfo,
                                                  std::span<const unsigned char> encryptedPackage,
                                                  std::span<const unsigned char> password,
                                                  KeyStretching stretching) {
  // This reader keeps its own position and the span is passed on whole, so the chosen mechanism
  // reads the version again from byte 0.
  ByteReader version(encryptionInfo);
  unsigned major = version.get16();
  unsigned minor = version.get16();
  if (!version.ok()) return fail(kEncryptionInfoTooShort);
  if (major == 4 && minor == 4) {
    return decryptAgile(encryptionInfo, encryptedPackage, password, stretching);
  }
  // 4.4 has been taken above, so a major of 4 matches here just as 4.2. A version such as 3.3
  // passes neither test and ends the failure text as "3.3".
  if (major >= 2 && major <= 4 && minor == 2)
    return decryptStandard(encryptionInfo, encryptedPackage, password, stretching);
  return fail(std::string(kUnsupportedVersion) + std::to_string(major) + "." +
              std::to_string(minor));
}

Result<std::vector<unsigned char>> decryptCompoundFile(std::span<const unsigned char> file) {
  auto compound = CompoundFile::read(file);
  if (!compound) return std::unexpected(compound.error());
  auto encryptionInfo = compound->stream("EncryptionInfo");
  if (!encryptionInfo) return encryptionInfo;
  auto encryptedPackage = compound->stream("EncryptedPackage");
  if (!encryptedPackage) return encryptedPackage;
  // The tool has no password to give: the empty password is empty in UTF-16LE.
  return decryptStreams(*encryptionInfo, *encryptedPackage, {});
}

}  // namespace

bool isCompoundFile(std::span<const unsigned char> file) {
  // The length is tested first because std::equal reads eight bytes from file.begin() without
  // knowing where the file ends.
  return file.size() >= std::size(kCompoundFileSignature) &&
         std::equal(std::begin(kCompoundFileSignature), std::end(kCompoundFileSignature),
                    file.begin());
}

Result<std::vector<unsigned char>> decryptPackage(std::span<const unsigned char> file) {
  auto package = decryptCompoundFile(file);
  if (!package) return fail(kUnsupportedFormat);
  return package;
}

Result<std::vector<unsigned char>> decryptStreams(std::span<const unsigned char> encryptionInfo,
                                                  std::span<const unsigned char> encryptedPackage,
                                                  std::span<const unsigned char> password) {
  return decryptVersion(encryptionInfo, encryptedPackage, password, KeyStretching::kDeclared);
}

Result<std::vector<unsigned char>> decryptStreamsWithoutKeyStretching(
    std::span<const unsigned char> encryptionInfo, std::span<const unsigned char> encryptedPackage,
    std::span<const unsigned char> password) {
  return decryptVersion(encryptionInfo, encryptedPackage, password, KeyStretching::kNone);
}

}  // namespace xs
