/*
 * Tests the decryption of password-protected workbooks at three levels: whole files through
 * decryptPackage, the two streams EncryptionInfo and EncryptedPackage through decryptStreams, and
 * the single key-derivation steps against known values. Fixtures are read from disk, and faults
 * are made by patching copies of them, so one field at a time can be wrong. Faults in whole files
 * are expected to give one common message, while the stream-level tests expect the exact cause.
 * The helpers at the top build the byte strings that both kinds of test feed in.
 */
#include "crypto/decryption.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/temp_dir.h"
#include "crypto/compound_file.h"
#include "crypto/decryption_agile.h"
#include "crypto/decryption_crypto.h"
#include "crypto/decryption_standard.h"

namespace xs {

namespace {

// The one text that decryptPackage is expected to give for container, version and cipher faults
// alike. The precise causes are checked through decryptStreams instead.
const std::string kUnsupported = "unsupported workbook file format";

Bytes fixture(std::string_view name) {
  std::string bytes = readFile(std::string(XS_TEST_DATA "/encrypted/") + std::string(name));
  return Bytes(bytes.begin(), bytes.end());
}

// Reads two digits per byte, so "146e" becomes 0x14, 0x6e. The bound i + 1 < size drops a trailing
// odd digit, and a character that is no hex digit can make std::stoi throw, so pass whole pairs
// without spaces.
Bytes fromHex(std::string_view hex) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(
        static_cast<unsigned char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

Bytes range(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i);
  return bytes;
}

// Passwords and stream names are UTF-16LE in these formats: "ab" becomes 61 00 62 00. The zero
// high byte is right for ASCII input alone, and no terminator is added.
Bytes utf16(std::string_view ascii) {
  Bytes bytes;
  for (char c : ascii) bytes.insert(bytes.end(), {static_cast<unsigned char>(c), 0});
  return bytes;
}

// Matches the signature of a ZIP local file header, PK 03 04. The size test comes first so that
// short or empty input yields false instead of reading past the end.
bool isZip(const Bytes& bytes) {
  return bytes.size() >= 4 && bytes[0] == 'P' && bytes[1] == 'K' && bytes[2] == 3 && bytes[3] == 4;
}

// Replaces the first `from` after `marker` in the bytes, read as text.
Bytes replaceAfter(const Bytes& bytes, std::string_view marker, std::string_view from,
                   std::string_view to) {
  std::string text(bytes.begin(), bytes.end());
  // The marker picks the element, since keyData and encryptedKey carry attributes of the same
  // names. If the marker is absent, the inner find gives npos, the outer search from there finds
  // nothing, and the expectation below fails with the bytes returned unpatched.
  std::size_t at = text.find(from, text.find(marker));
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return Bytes(text.begin(), text.end());
}

// The streams of a fixture, read with the compound-file reader.
struct Streams {
  Bytes info;
  Bytes package;
};

// Fatal assertions need a function returning void, so failures here are recorded with EXPECT and
// the caller gets empty streams. The streams are copied out because the file's bytes live only in
// this function.
Streams streamsOf(std::string_view name) {
  Bytes file = fixture(name);
  auto compound = CompoundFile::read(file);
  EXPECT_TRUE(compound);
  if (!compound) return {};
  auto info = compound->stream("EncryptionInfo");
  auto package = compound->stream("EncryptedPackage");
  EXPECT_TRUE(info && package);
  if (!info || !package) return {};
  return {*info, *package};
}

// The workbook inside every encrypted fixture, as msoffcrypto-tool decrypted it (make.sh
// checks that it decrypts to exactly these bytes).
const Bytes& plainWorkbook() {
  // Loaded on first use and shared by the tests, so the reference stays valid for the whole run.
  // Tests that alter the bytes must take a copy.
  static const Bytes plain = fixture("plain.xlsx");
  return plain;
}

TEST(Decryption, DecryptsAgileAndStandardFixturesToThePlainWorkbook) {
  // Checks the reference first: if plain.xlsx were itself no ZIP archive, equality with it would
  // prove little.
  ASSERT_TRUE(isZip(plainWorkbook()));
  for (const char* name : {"agile-empty-password.xlsx", "standard-empty-password.xlsx"}) {
    SCOPED_TRACE(name);
    Bytes file = fixture(name);
    ASSERT_TRUE(isCompoundFile(file));
    auto package = decryptPackage(file);
    ASSERT_TRUE(package) << package.error().text;
    EXPECT_EQ(*package, plainWorkbook());
  }
}

// No password check is made: the empty password yields bytes of the right size that are no
// ZIP archive. With its password, the same file decrypts to the workbook.
TEST(Decryption, RealPasswordDecryptsToNoZipWithTheEmptyPassword) {
  auto package = decryptPackage(fixture("agile-real-password.xlsx"));
  ASSERT_TRUE(package) << package.error().text;
  // The size matches even under a wrong key because the package declares its own length. Success
  // and the right size therefore say nothing about the password; the ZIP signature is what tells.
  EXPECT_EQ(package->size(), plainWorkbook().size());
  EXPECT_FALSE(isZip(*package));

  // decryptPackage takes no password, so this goes one level down, where the password is passed as
  // UTF-16 bytes.
  Streams streams = streamsOf("agile-real-password.xlsx");
  auto withPassword = decryptStreams(streams.info, streams.package, utf16("sparkline"));
  ASSERT_TRUE(withPassword) << withPassword.error().text;
  EXPECT_EQ(*withPassword, plainWorkbook());
}

TEST(Decryption, RecognisesCompoundFilesByTheirFirstBytesOnly) {
  const Bytes signature = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  Bytes zipWithSignature = plainWorkbook();
  // Placed at offset 100 so the file still begins with PK. A check that searched for the signature
  // instead of comparing the first bytes would wrongly accept this case.
  zipWithSignature.insert(zipWithSignature.begin() + 100, signature.begin(), signature.end());
  Bytes signatureOnly = signature;
  struct Case {
    const char* what;
    Bytes bytes;
    bool expected;
  };
  const Case cases[] = {
      {"encrypted workbook", fixture("standard-empty-password.xlsx"), true},
      {"signature alone", signatureOnly, true},
      {"zip", plainWorkbook(), false},
      {"zip holding the signature", zipWithSignature, false},
      {"seven bytes of the signature", Bytes(signature.begin(), signature.end() - 1), false},
      {"empty", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(isCompoundFile(c.bytes), c.expected);
  }
}

// Container faults, all reported alike by decryptPackage; the compound-file tests tell them apart.
TEST(Decryption, BrokenCompoundFilesAreUnsupported) {
  const Bytes file = fixture("agile-empty-password.xlsx");
  // The fixed cuts below reach at most 512 + 3 * 512 + 100 = 2148 bytes, and erasing from beyond
  // the end would be undefined, so the size is checked first.
  ASSERT_GT(file.size(), 4096u);
  // Finds the file offset of a sector's entry in the allocation table. Offset 76 of the header
  // holds the number of the first table sector, and sector n starts at (n + 1) * 512 because the
  // header fills the first 512 bytes. With table sector 0 and index 1 this gives 512 + 4 = 516.
  // One table sector holds 128 entries, so the index must be below 128.
  auto fatEntry = [&](std::uint32_t index) {
    return (get32(file, 76) + 1) * 512 + 4 * std::size_t{index};
  };
  auto cut = [](Bytes& f, std::size_t size) { f.erase(f.begin() + size, f.end()); };
  // Overwrites the first occurrence of `from` with `to` of the same length.
  auto overwrite = [](Bytes& f, const Bytes& from, const Bytes& to) {
    auto at = std::search(f.begin(), f.end(), from.begin(), from.end());
    // A fatal failure here leaves just this lambda; the test goes on and then reports on the
    // unpatched file as well.
    ASSERT_NE(at, f.end());
    std::copy(to.begin(), to.end(), at);
  };
  auto rename = [&](Bytes& f, std::string_view from, std::string_view to) {
    overwrite(f, utf16(from), utf16(to));
  };
  auto text = [](std::string_view ascii) { return Bytes(ascii.begin(), ascii.end()); };
  struct Case {
    std::string what;
    std::function<void(Bytes&)> mutate;
  };
  const std::vector<Case> cases = {
      {"cut to the signature", [&](Bytes& f) { cut(f, 8); }},
      {"cut inside the header", [&](Bytes& f) { cut(f, 300); }},
      {"header only", [&](Bytes& f) { cut(f, 512); }},
      {"cut after the first sectors", [&](Bytes& f) { cut(f, 512 + 3 * 512 + 100); }},
      {"cut in half", [&](Bytes& f) { cut(f, f.size() / 2); }},
      {"cut 600 bytes short", [&](Bytes& f) { cut(f, f.size() - 600); }},
      {"directory sector out of range", [](Bytes& f) { f[48] = 0xF0, f[49] = 0xFF; }},
      {"directory chain loops",
       [&](Bytes& f) {
         // Points the directory's first sector at itself in the allocation table, so following the
         // chain would never reach an end marker. The reader has to notice this and fail rather
         // than spin.
         std::uint32_t directory = get32(f, 48);
         put32(f, fatEntry(directory), directory);
       }},
      {"EncryptedPackage missing",
       [&](Bytes& f) { rename(f, "EncryptedPackage", "EncryptedPackagf"); }},
      {"no encrypted package at all",
       [&](Bytes& f) {
         // These names are shorter than the ones they cover, so only the front changes: the
         // entries become SomethingPackage and OtherStreamnfo. That is enough for neither stream
         // to be found by name.
         rename(f, "EncryptedPackage", "Something");
         rename(f, "EncryptionInfo", "OtherStream");
       }},
      {"EncryptionInfo missing", [&](Bytes& f) { rename(f, "EncryptionInfo", "EncryptionInfp"); }},
      {"version 3.3",
       [&](Bytes& f) {
         // The pattern is major 4, minor 4 as 16-bit little-endian numbers, then the start of the
         // flags. Including the flag bytes makes a chance match elsewhere in the file less likely.
         overwrite(f, Bytes{4, 0, 4, 0, 0x40, 0}, Bytes{3, 0, 3, 0, 0x40, 0});
       }},
      {"unknown cipher",
       [&](Bytes& f) {
         overwrite(f, text("cipherAlgorithm=\"AES\""), text("cipherAlgorithm=\"DES\""));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case patches its own copy, so no fault carries over into the next.
    Bytes broken = file;
    c.mutate(broken);
    auto package = decryptPackage(broken);
    ASSERT_FALSE(package);
    EXPECT_EQ(package.error().text, kUnsupported);
  }
}

// Calls decryptStreams directly, below the level where the causes are folded into one message, and
// expects the exact text. Each case spoils one input and leaves the rest as the fixture has it,
// apart from the RC4 CryptoAPI case, which needs two fields.
TEST(Decryption, UnsupportedVersionsAndAlgorithmsFailWithTheirCause) {
  const Streams agile = streamsOf("agile-empty-password.xlsx");
  const Streams standard = streamsOf("standard-empty-password.xlsx");
  // The version is two 16-bit little-endian numbers at the start of EncryptionInfo, major first.
  // The stream is taken by value, so the shared fixture stays intact.
  auto withVersion = [](Bytes info, unsigned char major, unsigned char minor) {
    info[0] = major, info[1] = 0, info[2] = minor, info[3] = 0;
    return info;
  };
  // Offsets count from the start of EncryptionInfo: 8 is the header size, 12 the flags, 20 the
  // cipher, 24 the hash and 28 the key size in bits. Returning the copy lets calls be nested to
  // change two fields.
  auto withStandardField = [](Bytes info, std::size_t at, std::uint32_t value) {
    put32(info, at, value);
    return info;
  };
  // The package declaring its own size, 8 bytes more than its data.
  auto overstated = [](Bytes package) {
    // The stream's length includes the 8-byte size field itself. A stream of 1008 bytes then
    // claims 1008 bytes of content while only 1000 follow.
    put64(package, 0, package.size());
    return package;
  };
  struct Case {
    std::string what;
    Bytes info;
    Bytes package;
    std::string expected;
  };
  // Some pairs pin the order of checks. A spin count of 10000001 is one above the limit and gets
  // the limit's message, while 99999999999 doesn't fit in 32 bits (at most 4294967295) and already
  // fails as a number. Likewise the RC4 cipher gives the flags error when the flags are changed
  // too, and the cipher error when they still say AES.
  const std::vector<Case> cases = {
      {"extensible 3.3", withVersion(agile.info, 3, 3), agile.package,
       "decryption: unsupported encryption version 3.3"},
      {"extensible 4.3", withVersion(agile.info, 4, 3), agile.package,
       "decryption: unsupported encryption version 4.3"},
      {"RC4 1.1", withVersion(standard.info, 1, 1), standard.package,
       "decryption: unsupported encryption version 1.1"},
      {"agile 5.4", withVersion(agile.info, 5, 4), agile.package,
       "decryption: unsupported encryption version 5.4"},
      {"too short for a version", Bytes{4, 0, 4}, agile.package,
       "decryption: EncryptionInfo is too short"},
      {"spin count above the limit",
       replaceAfter(agile.info, "encryptedKey", "spinCount=\"100000\"", "spinCount=\"10000001\""),
       agile.package, "decryption: spin count above 10,000,000"},
      {"spin count too large for 32 bits",
       replaceAfter(agile.info, "encryptedKey", "spinCount=\"100000\"",
                    "spinCount=\"99999999999\""),
       agile.package, "decryption: bad number in the descriptor"},
      {"package cipher", replaceAfter(agile.info, "keyData", "\"AES\"", "\"DES\""), agile.package,
       "decryption: unsupported cipher DES"},
      {"password key cipher", replaceAfter(agile.info, "encryptedKey", "\"AES\"", "\"RC2\""),
       agile.package, "decryption: unsupported cipher RC2"},
      {"chaining", replaceAfter(agile.info, "keyData", "ChainingModeCBC", "ChainingModeCFB"),
       agile.package, "decryption: unsupported chaining ChainingModeCFB"},
      {"hash", replaceAfter(agile.info, "encryptedKey", "\"SHA512\"", "\"MD5\""), agile.package,
       "decryption: unsupported hash algorithm MD5"},
      {"key size", replaceAfter(agile.info, "keyData", "keyBits=\"256\"", "keyBits=\"512\""),
       agile.package, "decryption: unsupported AES key or block size"},
      {"block size", replaceAfter(agile.info, "keyData", "blockSize=\"16\"", "blockSize=\"8\""),
       agile.package, "decryption: unsupported AES key or block size"},
      {"salt", replaceAfter(agile.info, "keyData", "saltValue=\"", "saltValue=\"!"), agile.package,
       "decryption: bad base64 value"},
      {"only a certificate key encryptor",
       replaceAfter(agile.info, "<keyEncryptor", "keyEncryptor/password",
                    "keyEncryptor/certificate"),
       agile.package, "decryption: the descriptor has no password key"},
      {"no keyData", replaceAfter(agile.info, "<keyData", "keyData", "keyDatum"), agile.package,
       "decryption: the descriptor has no keyData"},
      {"agile package shorter than its size", agile.info, overstated(agile.package),
       "decryption: the encrypted package is too short"},
      {"agile package without its size", agile.info, Bytes(7),
       "decryption: the encrypted package is too short"},
      {"standard RC4 CryptoAPI",
       withStandardField(withStandardField(standard.info, 12, 0x04), 20, 0x6801), standard.package,
       "decryption: unsupported standard encryption flags"},
      {"standard RC4 with the AES flag", withStandardField(standard.info, 20, 0x6801),
       standard.package, "decryption: unsupported standard encryption cipher"},
      {"standard key size not the cipher's", withStandardField(standard.info, 28, 256),
       standard.package, "decryption: unsupported standard encryption cipher"},
      {"standard hash MD5", withStandardField(standard.info, 24, 0x8003), standard.package,
       "decryption: unsupported standard encryption hash"},
      {"standard header size past the end", withStandardField(standard.info, 8, 0x10000),
       standard.package, "decryption: EncryptionInfo is too short"},
      {"standard cut inside the header", Bytes(standard.info.begin(), standard.info.begin() + 40),
       standard.package, "decryption: EncryptionInfo is too short"},
      {"standard package shorter than its size", standard.info, overstated(standard.package),
       "decryption: the encrypted package is too short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto package = decryptStreams(c.info, c.package, {});
    ASSERT_FALSE(package);
    EXPECT_EQ(package.error().text, c.expected);
  }
}

TEST(Decryption, BrokenDescriptorXmlFails) {
  Streams agile = streamsOf("agile-empty-password.xlsx");
  // Half the stream keeps the version at its start, so the agile path is still chosen and the
  // failure comes from the XML. Only our prefix is compared, as the rest of the text is the
  // parser's.
  Bytes cut(agile.info.begin(), agile.info.begin() + agile.info.size() / 2);
  auto package = decryptStreams(cut, agile.package, {});
  ASSERT_FALSE(package);
  EXPECT_TRUE(package.error().text.starts_with("decryption: bad descriptor: "))
      << package.error().text;
}

// Known values below come from Python's hashlib and msoffcrypto-tool in one-off scripts.

TEST(DecryptionSteps, IteratedPasswordHash) {
  struct Case {
    HashAlgorithm algorithm;
    const char* password;
    std::uint32_t iterations;
    const char* expected;
  };
  // The row with 0 iterations pins the starting hash of salt and password alone; the rows with 2
  // and 3 then show an error in the round counter or its order, which 100,000 rounds would reveal
  // but not locate.
  const Case cases[] = {
      {HashAlgorithm::kSha512, "", 100'000,
       "2fb5e38e718ea2d962c6e7cd40c64b6380d1752f288417eb30b4b1f6a6f95f7c"
       "6befb3255cee241a67ed70b019bac34f7802874d206f8112141953ad44eec172"},
      {HashAlgorithm::kSha1, "sparkline", 0, "5c9587ec2ab0f19f46a59d2d7acf5a7e733bce24"},
      {HashAlgorithm::kSha1, "sparkline", 3, "4527755ecf1b053216d10476c1654f5edc0b65f7"},
      {HashAlgorithm::kSha256, "", 2,
       "36eac51b0f2f2e8a7aa052367b4eb60e9fe9d1826f72f6d28f515d92f4ba5b2c"},
      {HashAlgorithm::kSha384, "", 2,
       "5f5156eb27dd4006aef237d021dc8ca50ecf194e0e2e3ccdd47acc4de1f52e78"
       "2c5606207e0be7f9ee2a27c3cfce75ca"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    auto hashed = iteratedHash(c.algorithm, range(16), utf16(c.password), c.iterations);
    ASSERT_TRUE(hashed);
    EXPECT_EQ(*hashed, fromHex(c.expected));
  }
}

// With the block key of encryptedKeyValue, 14 6e 0b e7 ab ac d0 d6.
TEST(DecryptionSteps, AgileBlockKeyIsCutOrPaddedWith0x36) {
  const Bytes blockKey = fromHex("146e0be7abacd0d6");
  struct Case {
    HashAlgorithm algorithm;
    std::size_t hashSize;
    std::size_t keyBytes;
    const char* expected;
  };
  // SHA-512 gives 64 bytes, cut here to 32. SHA-1 gives 20, so a 32-byte key ends in twelve bytes
  // of 0x36 and a 24-byte key in four. The 0x34 just before the padding is the last byte of the
  // hash.
  const Case cases[] = {
      {HashAlgorithm::kSha512, 64, 32,
       "60446d8784565232904de23ef2c4305608275a43ca043f0b762092f8d206f8d3"},
      {HashAlgorithm::kSha1, 20, 32,
       "bad04e5d025f9d86b2d43b7e4498cd8830d79534363636363636363636363636"},
      {HashAlgorithm::kSha1, 20, 24, "bad04e5d025f9d86b2d43b7e4498cd8830d7953436363636"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    auto key = agileBlockKey(c.algorithm, range(c.hashSize), blockKey, c.keyBytes);
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, fromHex(c.expected));
  }
}

TEST(DecryptionSteps, AgileSegmentIv) {
  // Each segment of the package has its own IV, the hash of the salt followed by the segment's
  // index, cut to the block size of 16.
  auto first = agileSegmentIv(HashAlgorithm::kSha512, range(16), 1, 16);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, fromHex("973b6d38872770a510139d8eeab971aa"));
  // The index is little-endian.
  auto large = agileSegmentIv(HashAlgorithm::kSha1, range(16), 0x01020304, 16);
  ASSERT_TRUE(large);
  EXPECT_EQ(*large, fromHex("069610ae5e6852aa3c9fdd172a2058d2"));
}

TEST(DecryptionSteps, StandardKeyFromTheFinalHash) {
  // The 20 bytes stand for a final SHA-1 hash. A 16-byte key fits within the first derived hash
  // X1, which has 20 bytes, so X2 plays no part.
  auto aes128 = standardKeyFromHash(range(20), 16);
  ASSERT_TRUE(aes128);
  EXPECT_EQ(*aes128, fromHex("b0e60335b761a87b29ea13b4b266c8b6"));
  // AES-256 takes bytes of X2 too.
  auto aes256 = standardKeyFromHash(range(20), 32);
  ASSERT_TRUE(aes256);
  EXPECT_EQ(*aes256, fromHex("b0e60335b761a87b29ea13b4b266c8b6665c04e183c74b5d4e6576de639cb4a7"));
}

TEST(DecryptionSteps, StandardKeyFromThePassword) {
  // Runs the whole derivation, password rounds included, where the test above starts from a
  // finished hash. The header's first member is the key length in bytes and the second the salt.
  auto empty = standardKey(StandardHeader{16, range(16)}, {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, fromHex("b06a82b134d8634708a73758f6fd342e"));
  auto password = standardKey(StandardHeader{32, range(16)}, utf16("sparkline"));
  ASSERT_TRUE(password);
  EXPECT_EQ(*password, fromHex("953b445d322c320e08c1ecd8b9d6fd53130cb73f874b00bdfe9b2290f556d56d"));
}

// Without key stretching only the password hash rounds are skipped: the agile mechanism then
// equals the real one over a descriptor whose spin count is 0, and the standard key is the key
// step over H(H0 + block 0).
TEST(DecryptionSteps, WithoutKeyStretchingOnlyTheHashRoundsAreSkipped) {
  Streams agile = streamsOf("agile-empty-password.xlsx");
  std::string info(agile.info.begin(), agile.info.end());
  const std::string declared = "spinCount=\"100000\"";
  auto at = info.find(declared);
  ASSERT_NE(at, std::string::npos);
  info.replace(at, declared.size(), "spinCount=\"0\"");
  // Gets the untouched descriptor, still declaring 100,000 rounds, so equality with the patched
  // one shows that the declared count is ignored.
  auto skipped = decryptStreamsWithoutKeyStretching(agile.info, agile.package, {});
  auto zeroRounds = decryptStreams(Bytes(info.begin(), info.end()), agile.package, {});
  ASSERT_TRUE(skipped) << skipped.error().text;
  ASSERT_TRUE(zeroRounds) << zeroRounds.error().text;
  EXPECT_EQ(*skipped, *zeroRounds);
  // The skipped rounds yield a different key, and since no password check is made the result is
  // wrong bytes rather than an error. This also keeps the equality above from passing because both
  // calls ran the full rounds.
  EXPECT_NE(*skipped, plainWorkbook());

  const StandardHeader header{16, range(16)};
  const unsigned char block[4] = {0, 0, 0, 0};
  // Rebuilds the short path by hand: H0 is SHA-1 over the salt and an empty password, and the next
  // hash adds the four zero bytes of block number 0 directly, with no rounds in between.
  auto h0 = hash(HashAlgorithm::kSha1, {range(16), ByteView{}});
  ASSERT_TRUE(h0);
  auto finalHash = hash(HashAlgorithm::kSha1, {*h0, block});
  ASSERT_TRUE(finalHash);
  auto expected = standardKeyFromHash(*finalHash, 16);
  ASSERT_TRUE(expected);
  auto key = standardKey(header, {}, KeyStretching::kNone);
  ASSERT_TRUE(key);
  EXPECT_EQ(*key, *expected);
  // The default must still stretch the key; without this line, a standardKey that never ran the
  // rounds would pass here.
  EXPECT_NE(*key, *standardKey(header, {}));
}

}  // namespace

}  // namespace xs
