#pragma once
// Inflating a ZIP entry on a second thread while the caller's thread reads it: the inflate,
// its size and CRC-32 checks and the recording of Deflate block starts fill the windows of a
// small pool, which the caller takes in order and gives back by asking for the next. The
// memory is the pool's, whatever the entry's size.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "zip/deflate_splice.h"
#include "zip/zip_reader.h"

namespace xs {

// One filled window of an entry's text.
struct InflatedWindow {
  std::string_view text;
  std::uint64_t offset = 0;  // of text[0] in the entry's text
  // The block starts recorded while this window filled; earlier ones came with earlier windows.
  std::vector<DeflateBlockStart> blocks;
  // The entry's last bytes: its size and CRC-32 have been checked.
  bool last = false;
  // The window check asked to end here: no window follows.
  bool flagged = false;
};

class InflatePipeline {
 public:
  // Runs on the inflating thread over each window before it is handed over; true flags the
  // window, and the inflate ends after it.
  using WindowCheck = std::function<bool(std::string_view)>;

  // Starts inflating the entry into `windows` windows of `window` bytes (smaller ones for a
  // smaller entry). Fails at once as EntryInflater::open does. Without secondThread, or where
  // no second thread can be started, each window is filled on the caller's thread when it is
  // asked for (the same windows, in the same order). The entry (and the data it points to)
  // must outlive the pipeline.
  [[nodiscard]] static Result<InflatePipeline> start(const ZipEntry& entry, std::size_t window,
                                                     std::size_t windows, bool recordBlocks,
                                                     WindowCheck check = {},
                                                     bool secondThread = true);
  InflatePipeline(InflatePipeline&&) noexcept;
  InflatePipeline& operator=(InflatePipeline&&) = delete;
  // Stops the inflating thread and waits for it: no thread outlives the pipeline.
  ~InflatePipeline();

  // The next window, once filled; valid until the next call, which gives it back. An inflate
  // failure (EntryInflater's texts) comes in its place in the order, after every window filled
  // before it, and again on later calls; an exception of the inflating thread (running out of
  // memory) is rethrown here the same way. nullptr after the last or a flagged window.
  [[nodiscard]] Result<const InflatedWindow*> next();

  // Every block start of the entry, in order, once the last window has been taken.
  [[nodiscard]] std::vector<DeflateBlockStart> takeBlocks();

 private:
  struct State;
  explicit InflatePipeline(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace xs
