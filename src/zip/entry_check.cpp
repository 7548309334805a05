#include "zip/entry_check.h"

#include <libdeflate.h>

#include <algorithm>
#include <new>
#include <optional>
#include <span>
#include <vector>
#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

#include "base/worker_threads.h"
#include "zip/inflate_stream.h"
#include "zip/zip_failures.h"
#include "zip/zip_format.h"

namespace xs {

EntryChecker::EntryChecker(std::uint64_t wholeLimit)
    : decompressor_(makeDecompressor()),
      window_(new (std::nothrow) unsigned char[kInflateWindow]),
      wholeLimit_(std::min(wholeLimit, kWholeCheckLimit)) {}
EntryChecker::EntryChecker(EntryChecker&&) noexcept = default;
EntryChecker& EntryChecker::operator=(EntryChecker&&) noexcept = default;
EntryChecker::~EntryChecker() = default;

Status EntryChecker::check(const ZipEntry& entry) {
  // Stored data is checked where it lies, and the failures found before any data is read are
  // checkZipEntry's; so is every entry too large for the scratch buffer.
  if (entry.method != zip_format::kMethodDeflate || isEmptyDeflate(entry) ||
      entry.uncompressedSize > wholeLimit_ || decompressor_ == nullptr) {
    return checkThroughWindow(entry);
  }
  if (auto extractable = checkEntryExtractable(entry); !extractable) return extractable;
  const std::size_t size = entry.uncompressedSize;
  if (size > scratchSize_ || scratch_ == nullptr) {
    // Grown at least twofold, so that entries of rising sizes don't each fault in a fresh
    // buffer; without the memory, the small window does the check.
    const std::size_t grown = std::clamp<std::size_t>(scratchSize_ * 2, size, wholeLimit_);
    scratch_.reset();
    scratchSize_ = 0;
    scratch_ = makeBuffer(std::max<std::size_t>(grown, 1));
    if (scratch_ == nullptr) return checkThroughWindow(entry);
    scratchSize_ = grown;
  }
  // The output room is exactly the declared size, so data that inflates to more or fewer
  // bytes fails. libdeflate reads zeros past the end of the input: a stream that used them
  // was cut short, whatever the library's release makes of it.
  std::size_t consumed = 0;
  const libdeflate_result result =
      libdeflate_deflate_decompress_ex(decompressor_.get(), entry.data.data(), entry.data.size(),
                                       scratch_.get(), size, &consumed, nullptr);
  if (result == LIBDEFLATE_SUCCESS && consumed <= entry.data.size() &&
      libdeflate_crc32(0, scratch_.get(), size) == entry.crc32) {
    return {};
  }
  // The failure is named by the window's check, which tells some damage apart otherwise than
  // libdeflate (data cut short that inflates past the declared size is corrupt data there).
  return checkThroughWindow(entry);
}

Status EntryChecker::checkThroughWindow(const ZipEntry& entry) {
  if (window_ == nullptr) return checkZipEntry(entry);
  return checkZipEntry(entry, std::span<unsigned char>(window_.get(), kInflateWindow));
}

// The entries of one check, handed out in order to whichever thread asks next. The failure
// kept is that of the lowest index: every entry before it has been handed out and checked, so
// it is the failure of a check in order. Entries after a failure found are not handed out. A
// helper thread that can't get the memory for its scratch or for an entry stops and leaves
// that entry to the caller's thread, which checks such entries once the helpers are done.
class SharedEntryCheck {
 public:
  SharedEntryCheck(std::span<const ZipEntry> entries, std::size_t count, std::size_t skip,
                   std::uint64_t wholeLimit, std::size_t helpers)
      : entries_(entries), count_(count), skip_(skip), wholeLimit_(wholeLimit), left_(helpers, count) {}

  // Helper thread number helper's share.
  void help(std::size_t helper) {
    std::size_t inHand = count_;
    try {
      EntryChecker checker(wholeLimit_);
      if (!checker.ready()) return;
      for (inHand = take(); inHand < count_; inHand = take()) {
        auto checked = checker.check(entries_[inHand]);
        if (!checked && checked.error().text == kOutOfMemory) break;
        if (!checked) record(inHand, std::move(checked.error()));
      }
    } catch (const std::bad_alloc&) {
    }
    left_[helper] = inHand;
  }

  // The caller's share: what is left to hand out, then what the helpers left, once they are
  // done.
  void work() {
    EntryChecker checker(wholeLimit_);
    for (std::size_t i = take(); i < count_; i = take()) checkOne(checker, i);
  }
  void checkLeft() {
    std::sort(left_.begin(), left_.end());
    std::optional<EntryChecker> checker;
    for (std::size_t& i : left_) {
      if (i >= count_ || i > failedAt_.load(std::memory_order_relaxed)) break;
      if (!checker) checker.emplace(wholeLimit_);
      checkOne(*checker, i);
      i = count_;
    }
  }

  std::optional<EntryCheckFailure> takeFailure() {
    std::lock_guard lock(mutex_);
    return std::move(failure_);
  }

  // No entry is handed out any more.
  void stop() { next_.store(count_, std::memory_order_relaxed); }

 private:
  // The next entry to check, or count_ when none is left to hand out.
  std::size_t take() {
    for (;;) {
      const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
      if (i >= count_ || i > failedAt_.load(std::memory_order_relaxed)) return count_;
      if (i != skip_) return i;
    }
  }
  void checkOne(EntryChecker& checker, std::size_t i) {
    if (auto checked = checker.check(entries_[i]); !checked) record(i, std::move(checked.error()));
  }
  void record(std::size_t index, Failure failure) {
    std::lock_guard lock(mutex_);
    if (failure_ && failure_->index < index) return;
    failure_ = EntryCheckFailure{index, std::move(failure)};
    failedAt_.store(index, std::memory_order_relaxed);
  }

  const std::span<const ZipEntry> entries_;
  const std::size_t count_, skip_;
  const std::uint64_t wholeLimit_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> failedAt_{std::numeric_limits<std::size_t>::max()};
  std::mutex mutex_;
  std::optional<EntryCheckFailure> failure_;
  // The entry each helper left, count_ for none; read once the helpers are joined.
  std::vector<std::size_t> left_;
};

namespace {

// The bound of the whole-buffer inflate for each of that many threads checking at once.
std::uint64_t wholeLimitFor(std::size_t workers) {
  return workers <= 1 ? kWholeCheckLimit
                      : std::clamp(kCheckScratchBudget / workers, kMinWholeCheckLimit, kWholeCheckLimit);
}

}  // namespace

std::size_t entryCheckWorkers(std::span<const ZipEntry> entries, std::size_t count,
                              std::size_t skip, std::size_t maxWorkers) {
  count = std::min(count, entries.size());
  std::uint64_t compressed = 0;
  std::uint64_t largestWhole = 0;
  std::size_t checked = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (i == skip) continue;
    compressed += entries[i].data.size();
    if (entries[i].method == zip_format::kMethodDeflate && entries[i].uncompressedSize <= kWholeCheckLimit) {
      largestWhole = std::max(largestWhole, entries[i].uncompressedSize);
    }
    ++checked;
  }
  const std::uint64_t worth = compressed / kCheckBytesPerThread;
  // No more threads than leave each one's share of the scratch budget room for the largest
  // entry that one thread inflates whole: past that, the entries go through the window at a
  // third of the speed, and more threads cost more than they give.
  const std::uint64_t roomy = largestWhole > kMinWholeCheckLimit ? kCheckScratchBudget / largestWhole : worth;
  return std::max<std::size_t>(1, std::min<std::uint64_t>({worth, roomy, maxWorkers, checked}));
}

Result<std::optional<EntryCheckFailure>> checkZipEntries(std::span<const ZipEntry> entries,
                                                         std::size_t count, std::size_t skip,
                                                         ThreadBudget& budget, std::size_t workers) {
  count = std::min(count, entries.size());
  const std::size_t helpers = std::max<std::size_t>(workers, 1) - 1;
  // One thread keeps the largest scratch buffer; several share the budget.
  SharedEntryCheck shared(entries, count, skip, wholeLimitFor(helpers + 1), helpers);
  WorkerThreads threads;
  if (helpers > 0) threads.start(budget, helpers, [&](std::size_t i) { shared.help(i); });
  shared.work();
  if (auto joined = threads.join(); !joined) return std::unexpected(joined.error());
  shared.checkLeft();
  return shared.takeFailure();
}

BackgroundEntryChecks::BackgroundEntryChecks(std::vector<ZipEntry> entries, std::shared_ptr<const void> data,
                                             std::size_t count, std::size_t skip, std::size_t threads)
    : data_(std::move(data)),
      entries_(std::move(entries)),
      skip_(skip),
      // The caller joins in at the end: one more thread's share of the budget.
      shared_(std::make_unique<SharedEntryCheck>(entries_, std::min(count, entries_.size()), skip,
                                                 wholeLimitFor(threads + 1), threads)) {}

BackgroundEntryChecks::~BackgroundEntryChecks() {
  shared_->stop();
  (void)threads_.join();
}

std::unique_ptr<BackgroundEntryChecks> BackgroundEntryChecks::start(std::vector<ZipEntry> entries,
                                                                    std::shared_ptr<const void> data,
                                                                    std::size_t count, std::size_t skip,
                                                                    ThreadBudget& budget, std::size_t threads) {
  std::unique_ptr<BackgroundEntryChecks> checks(
      new BackgroundEntryChecks(std::move(entries), std::move(data), count, skip, threads));
  SharedEntryCheck* shared = checks->shared_.get();
  checks->threads_.start(budget, threads, [shared](std::size_t i) { shared->help(i); });
  return checks;
}

Result<std::optional<EntryCheckFailure>> BackgroundEntryChecks::wait() {
  if (outcome_) return *outcome_;
  shared_->work();
  if (auto joined = threads_.join(); !joined) {
    outcome_ = std::unexpected(joined.error());
    return *outcome_;
  }
  shared_->checkLeft();
  std::optional<EntryCheckFailure> failure = shared_->takeFailure();
  if (failure && skip_ < failure->index) {
    if (auto first = checkZipEntry(entries_[skip_]); !first) failure = EntryCheckFailure{skip_, first.error()};
  }
  outcome_ = std::move(failure);
  return *outcome_;
}

}  // namespace xs
