#include "zip/entry_check.h"

#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "base/huge_pages.h"
#include "zip/inflate_stream.h"
#include "zip/zip_failures.h"
#include "zip/zip_format.h"

namespace xs {

namespace {

// Below this much data to inflate a second thread costs more than it saves.
constexpr std::uint64_t kThreadWorthIt = std::uint64_t{1} << 20;

}  // namespace

void EntryChecker::FreeDecompressor::operator()(libdeflate_decompressor* d) const {
  libdeflate_free_decompressor(d);
}

EntryChecker::EntryChecker() : decompressor_(libdeflate_alloc_decompressor()) {}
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
    scratch_.reset(new (std::nothrow) unsigned char[std::max<std::size_t>(grown, 1)]);
    if (scratch_ == nullptr) return checkZipEntry(entry);
    scratchSize_ = grown;
    adviseHugePages(scratch_.get(), scratchSize_);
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
  return checkZipEntry(entry);
}

std::optional<EntryCheckFailure> checkZipEntries(std::span<const ZipEntry> entries,
                                                 std::size_t count, std::size_t skip,
                                                 unsigned threads) {
  count = std::min(count, entries.size());
  // Entries are handed out in order; a failure at index i stops the handing out of entries
  // after i, while those before i, all handed out already, are still checked. So the lowest
  // failing index found is the first failing entry in order.
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> end{count};
  struct Found {
    std::size_t index = SIZE_MAX;
    Failure failure;
  };
  auto work = [&](Found& found) noexcept {
    EntryChecker checker;
    for (;;) {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= end.load(std::memory_order_relaxed)) return;
      if (i == skip) continue;
      Status checked;
      try {
        checked = checker.check(entries[i]);
      } catch (const std::bad_alloc&) {
        checked = fail(zip_failures::kOutOfMemory);
      }
      if (checked) continue;
      found.index = i;
      found.failure = std::move(checked.error());
      std::size_t current = end.load(std::memory_order_relaxed);
      while (i < current && !end.compare_exchange_weak(current, i, std::memory_order_relaxed)) {
      }
      return;
    }
  };

  threads = std::clamp(threads, 1u, kMaxCheckThreads);
  std::vector<Found> found(threads);
  std::vector<std::thread> helpers;
  helpers.reserve(threads - 1);
  for (unsigned t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work, std::ref(found[t]));
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones running do the work
    }
  }
  work(found[0]);
  for (auto& helper : helpers) helper.join();

  auto first = std::min_element(found.begin(), found.end(),
                                [](const Found& a, const Found& b) { return a.index < b.index; });
  if (first->index == SIZE_MAX) return std::nullopt;
  return EntryCheckFailure{first->index, std::move(first->failure)};
}

unsigned entryCheckThreads(std::span<const ZipEntry> entries, std::size_t count,
                           std::size_t skip) {
  std::uint64_t deflated = 0;
  for (std::size_t i = 0; i < std::min(count, entries.size()); ++i) {
    if (i != skip && entries[i].method == zip_format::kMethodDeflate) deflated += entries[i].data.size();
  }
  // Compressed bytes: a few times fewer than those inflated from them.
  if (deflated < kThreadWorthIt / 4) return 1;
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxCheckThreads);
}

}  // namespace xs
