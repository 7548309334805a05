#pragma once
// An entry inflated ahead of its reader on a thread of its own, through a bounded ring of
// pieces: while the reader deals with one piece, the next ones are inflated. The pieces are
// those EntryInflater::read gives when asked for pieceSize bytes at a time (fewer only for the
// last), with the same failures at the same piece, and the block starts known after a piece
// are those EntryInflater knows after that read.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "base/worker_threads.h"
#include "zip/deflate_splice.h"
#include "zip/inflate_stream.h"

namespace xs {

class InflateAhead {
 public:
  // The pieces held at once: the one being read and those inflated ahead of it.
  static constexpr std::size_t kPieces = 4;

  // Starts inflating the opened inflater's entry in pieces of pieceSize bytes (> 0), each with
  // room for front bytes before it, which the reader may fill (with what it carries over from
  // the last piece, say), on a thread that takes its place from the budget. Null, with the
  // inflater left as it was, where the budget has no place free, the thread can't be started
  // or the pieces' memory isn't there: the caller then inflates in place. declaredSize is the
  // entry's uncompressed size. inspect, where given, is run on each piece in order on the
  // inflating thread, and its answer handed over with the piece (marked).
  using Inspect = std::function<bool(std::string_view)>;
  [[nodiscard]] static std::unique_ptr<InflateAhead> start(ThreadBudget& budget, EntryInflater& inflater,
                                                           std::uint64_t declaredSize, std::size_t pieceSize,
                                                           std::size_t front, Inspect inspect = {});
  InflateAhead(const InflateAhead&) = delete;
  InflateAhead& operator=(const InflateAhead&) = delete;
  // Stops the inflating thread and waits for it.
  ~InflateAhead();

  // The next piece, waited for; the piece before it is handed back. Its front bytes lie just
  // before it. Empty once the entry is exhausted.
  [[nodiscard]] Result<std::span<char>> next();

  // As EntryInflater's after the pieces taken so far.
  [[nodiscard]] bool finished() const { return finished_; }
  // inspect's answer for the last piece taken.
  [[nodiscard]] bool marked() const { return marked_; }
  [[nodiscard]] std::uint64_t produced() const { return produced_; }
  [[nodiscard]] const std::vector<DeflateBlockStart>& blocks() const { return blocks_; }
  [[nodiscard]] std::vector<DeflateBlockStart> takeBlocks() { return std::move(blocks_); }

 private:
  struct Piece {
    std::unique_ptr<char[]> bytes;  // front, then the piece
    std::size_t size = 0;
    bool finished = false;
    std::uint64_t produced = 0;
    bool marked = false;
    std::vector<DeflateBlockStart> newBlocks;  // recorded while this piece was inflated
    std::optional<Failure> failure;
  };

  InflateAhead(EntryInflater inflater, std::uint64_t declaredSize, std::size_t pieceSize,
               std::size_t front, Inspect inspect);
  void inflateAll();
  bool inflateOne(Piece& piece, std::size_t& blocksSeen);

  EntryInflater inflater_;
  const std::uint64_t declaredSize_;
  const std::size_t pieceSize_, front_;
  Inspect inspect_;
  Piece pieces_[kPieces];
  // pieces_[i % kPieces] for i in [taken_, made_) are inflated and not yet taken; the one
  // before taken_ is the reader's.
  std::mutex mutex_;
  std::condition_variable madeOne_, freedOne_;
  std::size_t made_ = 0, taken_ = 0;
  bool stop_ = false;
  bool holding_ = false;  // whether the reader holds the piece before taken_
  WorkerThreads thread_;
  // The reader's view.
  std::optional<Failure> failure_;
  bool finished_ = false;
  bool marked_ = false;
  std::uint64_t produced_ = 0;
  std::vector<DeflateBlockStart> blocks_;
};

}  // namespace xs
