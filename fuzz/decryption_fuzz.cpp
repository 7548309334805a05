// Fuzz target for decryption: the compound-file container, the version dispatch, the agile XML
// descriptor and the standard header. Whatever the input, decryption ends in a package or a
// failure — no crash, no read outside the input, no allocation that the input's size can't
// justify (run with -malloc_limit_mb), no package larger than the encrypted one.
//
// An input that begins with the compound-file signature is a whole file: its streams are read
// with the compound-file reader. Any other input holds EncryptionInfo, the separator below and
// EncryptedPackage: the descriptor and the header can then change length freely.
//
// The streams are decrypted without key stretching: the password hash rounds (50,000 for
// standard encryption, up to 10,000,000 for agile) would take all the time, and nothing after
// them depends on their result being right. Everything else runs as the tool runs it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "crypto/compound_file.h"
#include "crypto/decryption.h"

using namespace xs;

namespace {

using ByteSpan = std::span<const unsigned char>;

constexpr std::string_view kSeparator = "\n--EncryptedPackage--\n";
constexpr std::size_t kPackageSizeField = 8;

void decrypt(ByteSpan encryptionInfo, ByteSpan encryptedPackage) {
  auto package = decryptStreamsWithoutKeyStretching(encryptionInfo, encryptedPackage, {});
  // The package comes out of EncryptedPackage, after its size.
  if (package && package->size() + kPackageSizeField > encryptedPackage.size()) __builtin_trap();
  if (!package && package.error().text.find('\n') != std::string::npos) __builtin_trap();
}

int decryptFile(ByteSpan file) {
  auto compound = CompoundFile::read(file);
  if (!compound) return 0;
  auto info = compound->stream("EncryptionInfo");
  auto package = compound->stream("EncryptedPackage");
  if (!info || !package) return 0;
  // Streams are bounded by the file that holds them.
  if (info->size() > file.size() || package->size() > file.size()) __builtin_trap();
  decrypt(*info, *package);
  return 0;
}

int decryptSplitStreams(ByteSpan input) {
  std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  std::size_t at = text.find(kSeparator);
  if (at == std::string_view::npos) return -1;
  decrypt(input.first(at), input.subspan(at + kSeparator.size()));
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
