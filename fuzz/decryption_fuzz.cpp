// Fuzz target for decryption: the compound-file container, the version dispatch, the agile XML
// descriptor and the standard header. Whatever the input, decryption ends in a package or a
// failure — no crash, no read outside the input, no allocation that the input's size can't
// justify (run with -malloc_limit_mb), no package larger than the encrypted one.
//
// An input that begins with the compound-file signature is a whole file for decryptPackage.
// Any other input holds EncryptionInfo, the separator below and EncryptedPackage, for
// decryptStreams: the descriptor and the header can then change length freely.
//
// A spin count up to 10,000,000 is accepted and costs seconds of hashing; inputs with a spin
// count above kFuzzSpinCount are passed over, so that time goes into the parsing instead.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "crypto/compound_file.h"
#include "crypto/decryption.h"
#include "crypto/decryption_agile.h"

using namespace xs;

namespace {

using ByteSpan = std::span<const unsigned char>;

constexpr std::string_view kSeparator = "\n--EncryptedPackage--\n";
constexpr std::uint32_t kFuzzSpinCount = 1000;
constexpr std::size_t kPackageSizeField = 8;

// Whether EncryptionInfo is an agile one whose password hash would spin too long.
bool spinsTooLong(ByteSpan encryptionInfo) {
  if (encryptionInfo.size() < 8 || encryptionInfo[0] != 4 || encryptionInfo[1] != 0 ||
      encryptionInfo[2] != 4 || encryptionInfo[3] != 0)
    return false;
  auto xml = encryptionInfo.subspan(8);
  auto descriptor =
      parseAgileDescriptor({reinterpret_cast<const char*>(xml.data()), xml.size()});
  return descriptor && descriptor->passwordKey.spinCount > kFuzzSpinCount;
}

int decryptFile(ByteSpan file) {
  if (auto compound = CompoundFile::read(file)) {
    if (auto info = compound->stream("EncryptionInfo"); info && spinsTooLong(*info)) return -1;
  }
  auto package = decryptPackage(file);
  if (package) {
    // The package comes out of EncryptedPackage, a stream inside the file, after its size.
    if (package->size() + kPackageSizeField > file.size()) __builtin_trap();
  } else if (package.error().text != "unsupported workbook file format") {
    __builtin_trap();
  }
  return 0;
}

int decryptSplitStreams(ByteSpan input) {
  std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  std::size_t at = text.find(kSeparator);
  if (at == std::string_view::npos) return -1;
  ByteSpan encryptionInfo = input.first(at);
  ByteSpan encryptedPackage = input.subspan(at + kSeparator.size());
  if (spinsTooLong(encryptionInfo)) return -1;
  auto package = decryptStreams(encryptionInfo, encryptedPackage, {});
  if (package && package->size() + kPackageSizeField > encryptedPackage.size()) __builtin_trap();
  if (!package && package.error().text.find('\n') != std::string::npos) __builtin_trap();
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteSpan input(data, size);
  if (isCompoundFile(input)) return decryptFile(input);
  // Without the signature, the file is no compound file at all.
  if (decryptPackage(input)) __builtin_trap();
  return decryptSplitStreams(input);
}
