#pragma once
// The state of one run beside the workbooks it opens: the budget of threads, and what keeps
// the failures reported in the order a check of every entry at open would give them. Open
// may leave the entries' checks running, and may leave one entry unchecked for the read of
// its part that follows (the part the run reads whole anyway); every failure found after open
// is reported through inOrder, which puts theirs first, and nothing is committed before
// settle has succeeded.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/failure.h"
#include "base/worker_threads.h"
#include "zip/entry_check.h"
#include "zip/zip_reader.h"

namespace xs {

class Run {
 public:
  // threads: the most threads busy at once, the run's own included (0: the usable cores).
  explicit Run(std::size_t threads = 0) : threads_(threads) {}
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
  // Stops the entry checks left running and waits for them.
  ~Run() = default;

  // Every thread the run starts takes its place here.
  [[nodiscard]] ThreadBudget& threads() { return threads_; }

  // The failure to report for one found after open: the entry checks' failure where they
  // fail, else the failure of the entry left unchecked where it fails, else failure itself.
  [[nodiscard]] Failure inOrder(Failure failure);
  [[nodiscard]] std::unexpected<Failure> fail(Failure failure) {
    return std::unexpected(inOrder(std::move(failure)));
  }

  // Waits for the entry checks left running: their failure, or success (also where none run).
  [[nodiscard]] Status awaitChecks();
  // Checks the entry left unchecked, if it is still: what a run does before it copies that
  // entry or ends without reading its part.
  [[nodiscard]] Status checkDeferred();
  // Both, in order: every check of the open done.
  [[nodiscard]] Status settle();

  // What open leaves, for open and find. A run opens its workbooks one after another: begin
  // drops what the last one left.
  void begin();
  void leaveChecks(std::unique_ptr<BackgroundEntryChecks> checks) { checks_ = std::move(checks); }
  void defer(std::string part, const ZipEntry& entry);
  // The part whose entry is left unchecked; empty where none is.
  [[nodiscard]] const std::string& deferredPart() const { return deferredPart_; }
  // Records that the part was read whole, which checked its entry.
  void partRead(std::string_view part);

  // The sheet open looked up by name for the worksheet lookup that follows, and what it
  // found: the position in the sheet map, nullopt where no sheet has that name, or the name
  // check's failure.
  struct SheetLookup {
    std::string name;
    Result<std::optional<std::size_t>> index;
  };
  void keepLookup(SheetLookup lookup) { lookup_ = std::move(lookup); }
  // The lookup kept for name, or null.
  [[nodiscard]] const SheetLookup* lookupOf(std::string_view name) const {
    return lookup_ && lookup_->name == name ? &*lookup_ : nullptr;
  }

 private:
  ThreadBudget threads_;
  std::unique_ptr<BackgroundEntryChecks> checks_;
  std::string deferredPart_;
  std::optional<ZipEntry> deferredEntry_;
  std::optional<Failure> deferredFailure_;  // its check's, once made
  std::optional<SheetLookup> lookup_;
};

}  // namespace xs
