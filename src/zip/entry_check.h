#pragma once
// Checking the data of many entries at once: each entry is inflated and its size and CRC-32
// compared with the directory's, giving the same failure texts as checkZipEntry. Entries up to
// a bound (kWholeCheckLimit on one thread) are inflated in one call into a scratch buffer
// reused from entry to entry; larger ones go through checkZipEntry's small window, so no
// buffer follows a declared size beyond that bound. Several threads may share the entries,
// each with its own decompressor and scratch buffer, their buffers together within
// kCheckScratchBudget.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/failure.h"
#include "base/huge_pages.h"
#include "base/worker_threads.h"
#include "zip/zip_reader.h"

namespace xs {

// The largest declared size inflated whole into a scratch buffer: large enough that the parts
// of most workbooks are inflated whole (libdeflate, two to three times as fast as the window),
// small enough that the buffer stays well within the 64 MiB beyond the file's
// size that the tool allows itself.
inline constexpr std::uint64_t kWholeCheckLimit = std::uint64_t{16} << 20;

// The scratch buffers of all the threads of one check together, and the least bound each gets.
inline constexpr std::uint64_t kCheckScratchBudget = std::uint64_t{40} << 20;
inline constexpr std::uint64_t kMinWholeCheckLimit = std::uint64_t{2} << 20;

// Compressed data below this much a thread is not worth starting for: its start and join cost
// about as much as inflating it.
inline constexpr std::uint64_t kCheckBytesPerThread = std::uint64_t{1} << 20;

// Checks entries one after another with the thread's decompressor and one scratch buffer.
class EntryChecker {
 public:
  // wholeLimit: the largest declared size inflated whole (at most kWholeCheckLimit).
  explicit EntryChecker(std::uint64_t wholeLimit = kWholeCheckLimit);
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
  std::uint64_t wholeLimit_;
  Buffer scratch_;
  std::size_t scratchSize_ = 0;
};

// The first failure, in order, of the checks of entries[0, count) other than entries[skip].
struct EntryCheckFailure {
  std::size_t index;
  Failure failure;
};

// The threads worth using to check entries[0, count) except entries[skip]: one per
// kCheckBytesPerThread of their compressed data, at least 1 and at most maxWorkers and the
// number of entries.
[[nodiscard]] std::size_t entryCheckWorkers(std::span<const ZipEntry> entries, std::size_t count,
                                            std::size_t skip, std::size_t maxWorkers);

// Checks entries[0, count) except entries[skip] (skip >= count skips none) and returns the
// first failure in their order, or none. With workers > 1 that many threads share them (the
// calling thread among them); the failure is the same whichever thread finds what first.
// Fails itself only where a thread can't be started or runs out of memory.
[[nodiscard]] Result<std::optional<EntryCheckFailure>> checkZipEntries(
    std::span<const ZipEntry> entries, std::size_t count, std::size_t skip, std::size_t workers = 1);

class SharedEntryCheck;

// Entry checks on threads of their own while the caller goes on with other work; the caller
// joins in when it waits for them.
class BackgroundEntryChecks {
 public:
  // Starts `threads` threads checking entries[0, count) except entries[skip], as
  // checkZipEntries does. The data the entries point to must outlive the checks.
  [[nodiscard]] static Result<std::unique_ptr<BackgroundEntryChecks>> start(std::vector<ZipEntry> entries,
                                                                            std::size_t count,
                                                                            std::size_t skip,
                                                                            std::size_t threads);
  BackgroundEntryChecks(const BackgroundEntryChecks&) = delete;
  BackgroundEntryChecks& operator=(const BackgroundEntryChecks&) = delete;
  // Stops handing out entries and waits for the threads.
  ~BackgroundEntryChecks();

  // Checks what is left on this thread too, waits for the threads and returns the first
  // failure in order, where entries[skip] comes before it the failure of its own check where
  // it has one (a check of every entry in order reports that); the same on every call.
  [[nodiscard]] Result<std::optional<EntryCheckFailure>> wait();

 private:
  BackgroundEntryChecks(std::vector<ZipEntry> entries, std::size_t count, std::size_t skip, std::size_t threads);

  const std::vector<ZipEntry> entries_;
  const std::size_t skip_;
  std::unique_ptr<SharedEntryCheck> shared_;
  WorkerThreads threads_;
  std::optional<Result<std::optional<EntryCheckFailure>>> outcome_;
};

}  // namespace xs
