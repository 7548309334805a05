#pragma once
// Encrypted packages (MS-OFFCRYPTO agile and standard encryption in an MS-CFB compound
// file), decrypted with the empty password.

#include <span>
#include <vector>

#include "workbook/failure.h"

// True when the bytes begin with the compound-file signature D0 CF 11 E0 A1 B1 1A E1.
bool isCompoundFile(std::span<const unsigned char> file);

// Decrypts an encrypted package held in a compound file with the empty password.
// Any failure: "unsupported workbook file format".
[[nodiscard]] Result<std::vector<unsigned char>> decryptPackage(std::span<const unsigned char> file);
