#pragma once
// Encrypted workbooks: an encrypted package (MS-OFFCRYPTO, agile or standard encryption) in
// a compound file (MS-CFB), decrypted with the empty password. Bytes in, bytes out.

#include <span>
#include <vector>

#include "base/failure.h"

namespace xs {

// True when the bytes begin with the compound-file signature D0 CF 11 E0 A1 B1 1A E1.
bool isCompoundFile(std::span<const unsigned char> file);

// Decrypts an encrypted package held in a compound file with the empty password.
// Any failure: "unsupported workbook file format".
[[nodiscard]] Result<std::vector<unsigned char>> decryptPackage(
    std::span<const unsigned char> file);

// The streams EncryptionInfo and EncryptedPackage decrypted with a password in UTF-16LE. The
// version at the start of EncryptionInfo picks the mechanism: 4.4 agile; 2.2, 3.2 and 4.2
// standard; anything else is not supported. Failures tell the cause.
[[nodiscard]] Result<std::vector<unsigned char>> decryptStreams(
    std::span<const unsigned char> encryptionInfo, std::span<const unsigned char> encryptedPackage,
    std::span<const unsigned char> password);

// decryptStreams with no password hash rounds (see KeyStretching::kNone): for fuzzing what
// stands behind the key derivation. The key is wrong for any real file; the tool never calls it.
[[nodiscard]] Result<std::vector<unsigned char>> decryptStreamsWithoutKeyStretching(
    std::span<const unsigned char> encryptionInfo, std::span<const unsigned char> encryptedPackage,
    std::span<const unsigned char> password);

}  // namespace xs
