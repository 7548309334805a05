#pragma once
// Checking the data of many entries at once: each entry is inflated and its size and CRC-32
// compared with the directory's, giving the same failure texts as checkZipEntry. Entries up to
// kWholeCheckLimit are inflated in one call into a scratch buffer reused from entry to entry;
// larger ones go through checkZipEntry's small window, so no buffer follows a declared size
// beyond that bound.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "base/failure.h"
#include "base/huge_pages.h"
#include "zip/zip_reader.h"

namespace xs {

// The largest declared size inflated whole into a scratch buffer: large enough that the parts
// of most workbooks are inflated whole (libdeflate, two to three times as fast as the window),
// small enough that the buffer stays well within the 64 MiB beyond the file's
// size that the tool allows itself.
inline constexpr std::uint64_t kWholeCheckLimit = std::uint64_t{16} << 20;

// Checks entries one after another with the thread's decompressor and one scratch buffer.
class EntryChecker {
 public:
  EntryChecker();
  EntryChecker(EntryChecker&&) noexcept;
  EntryChecker& operator=(EntryChecker&&) noexcept;
  ~EntryChecker();

  // The result checkZipEntry gives for the entry. A failure of the whole-buffer inflate is
  // taken again through checkZipEntry, so that the text is the same whichever way the entry
  // went, truncated data included.
  [[nodiscard]] Status check(const ZipEntry& entry);

  // The scratch buffer's size now: the largest declared size checked whole so far.
  [[nodiscard]] std::size_t scratchSize() const { return scratchSize_; }

 private:
  libdeflate_decompressor* decompressor_;  // the thread's, shared with extractZipEntry
  Buffer scratch_;
  std::size_t scratchSize_ = 0;
};

// The first failure, in order, of the checks of entries[0, count) other than entries[skip].
struct EntryCheckFailure {
  std::size_t index;
  Failure failure;
};

// Checks entries[0, count) except entries[skip] (skip >= count skips none) in order, and
// returns the first failure, or none.
[[nodiscard]] std::optional<EntryCheckFailure> checkZipEntries(std::span<const ZipEntry> entries,
                                                               std::size_t count, std::size_t skip);

}  // namespace xs
