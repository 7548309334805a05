#pragma once
// Checking the data of many entries at once: each entry is inflated and its size and CRC-32
// compared with the directory's, giving the same failure texts as checkZipEntry. Entries up to
// a bound (kWholeCheckLimit on one thread) are inflated in one call into a scratch buffer
// reused from entry to entry; larger ones go through checkZipEntry's small window, so no
// buffer follows a declared size beyond that bound. Several threads may share the entries,
// each with its own decompressor, window and scratch buffer (made by the thread's checker and
// freed with it), their buffers together within kCheckScratchBudget. A thread that can't get
// its scratch, or runs out of memory on an entry, leaves its entries to the others: the
// caller's thread, which checks what is left at the end, reports out of memory only where it
// can't get the memory itself.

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
// Together no more than one thread's bound: a run on many threads needs no more memory for
// them than a run on one, so that where the memory is short the threads are not what fails.
inline constexpr std::uint64_t kCheckScratchBudget = kWholeCheckLimit;
inline constexpr std::uint64_t kMinWholeCheckLimit = std::uint64_t{2} << 20;

// Compressed data below this much a thread is not worth starting for: its start and join cost
// about as much as inflating it.
inline constexpr std::uint64_t kCheckBytesPerThread = std::uint64_t{1} << 20;

// Checks entries one after another with a decompressor, a window and a scratch buffer of its
// own.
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

  // Whether the decompressor and the window were had: a checker without them still checks,
  // each entry through a window made for it.
  [[nodiscard]] bool ready() const { return decompressor_ != nullptr && window_ != nullptr; }

 private:
  [[nodiscard]] Status checkThroughWindow(const ZipEntry& entry);

  Decompressor decompressor_;
  std::unique_ptr<unsigned char[]> window_;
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
// first failure in their order, or none. With workers > 1 up to that many threads share them
// (the calling thread among them), as many as the budget gives; the failure is the same
// whichever thread finds what first. Fails itself only where the calling thread runs out of
// memory.
[[nodiscard]] Result<std::optional<EntryCheckFailure>> checkZipEntries(
    std::span<const ZipEntry> entries, std::size_t count, std::size_t skip, ThreadBudget& budget,
    std::size_t workers);

class SharedEntryCheck;

// Entry checks on threads of their own while the caller goes on with other work; the caller
// joins in when it waits for them.
class BackgroundEntryChecks {
 public:
  // Starts up to `threads` threads from the budget checking entries[0, count) except
  // entries[skip], as checkZipEntries does; with none started, wait does all the work. The
  // checks hold data, which holds the bytes the entries point to, until they end.
  [[nodiscard]] static std::unique_ptr<BackgroundEntryChecks> start(std::vector<ZipEntry> entries,
                                                                    std::shared_ptr<const void> data,
                                                                    std::size_t count, std::size_t skip,
                                                                    ThreadBudget& budget,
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
  BackgroundEntryChecks(std::vector<ZipEntry> entries, std::shared_ptr<const void> data, std::size_t count,
                        std::size_t skip, std::size_t threads);

  const std::shared_ptr<const void> data_;
  const std::vector<ZipEntry> entries_;
  const std::size_t skip_;
  std::unique_ptr<SharedEntryCheck> shared_;
  WorkerThreads threads_;
  std::optional<Result<std::optional<EntryCheckFailure>>> outcome_;
};

}  // namespace xs
