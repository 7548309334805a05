#include "zip/entry_check.h"

#include <libdeflate.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "zip/inflate_stream.h"
#include "zip/zip_failures.h"
#include "zip/zip_format.h"

namespace xs {

EntryChecker::EntryChecker() : decompressor_(threadDecompressor()) {}
EntryChecker::EntryChecker(EntryChecker&&) noexcept = default;
EntryChecker& EntryChecker::operator=(EntryChecker&&) noexcept = default;
EntryChecker::~EntryChecker() = default;

Status EntryChecker::check(const ZipEntry& entry) {
  // Stored data is checked where it lies, and the failures found before any data is read are
  // checkZipEntry's; so is every entry too large for the scratch buffer.
  if (entry.method != zip_format::kMethodDeflate || isEmptyDeflate(entry) ||
      entry.uncompressedSize > kWholeCheckLimit || decompressor_ == nullptr) {
    return checkZipEntry(entry);
  }
  if (auto extractable = checkEntryExtractable(entry); !extractable) return extractable;
  const std::size_t size = entry.uncompressedSize;
  if (size > scratchSize_ || scratch_ == nullptr) {
    // Grown at least twofold, so that entries of rising sizes don't each fault in a fresh
    // buffer; without the memory, the small window does the check.
    const std::size_t grown = std::clamp<std::size_t>(scratchSize_ * 2, size, kWholeCheckLimit);
    scratch_.reset();
    scratchSize_ = 0;
    scratch_ = makeBuffer(std::max<std::size_t>(grown, 1));
    if (scratch_ == nullptr) return checkZipEntry(entry);
    scratchSize_ = grown;
  }
  // The output room is exactly the declared size, so data that inflates to more or fewer
  // bytes fails. libdeflate reads zeros past the end of the input: a stream that used them
  // was cut short, whatever the library's release makes of it.
  std::size_t consumed = 0;
  const libdeflate_result result =
      libdeflate_deflate_decompress_ex(decompressor_, entry.data.data(), entry.data.size(),
                                       scratch_.get(), size, &consumed, nullptr);
  if (result == LIBDEFLATE_SUCCESS && consumed <= entry.data.size() &&
      libdeflate_crc32(0, scratch_.get(), size) == entry.crc32) {
    return {};
  }
  // The failure is named by the window's check, which tells some damage apart otherwise than
  // libdeflate (data cut short that inflates past the declared size is corrupt data there).
  return checkZipEntry(entry);
}

std::optional<EntryCheckFailure> checkZipEntries(std::span<const ZipEntry> entries,
                                                 std::size_t count, std::size_t skip) {
  count = std::min(count, entries.size());
  EntryChecker checker;
  for (std::size_t i = 0; i < count; ++i) {
    if (i == skip) continue;
    if (auto checked = checker.check(entries[i]); !checked) {
      return EntryCheckFailure{i, std::move(checked.error())};
    }
  }
  return std::nullopt;
}

}  // namespace xs
