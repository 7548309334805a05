#pragma once
// The pieces of an entry as a reader takes them, one after another, from one of two sources
// behind one interface: inflated in place, into room the reader gives, or inflated ahead on a
// thread of its own (InflateAhead), handed over in pieces of the source's own. Either way the
// pieces are the same, and so are the failures, the block starts and inspect's answers; the
// reader asks for the next piece without knowing which source gives it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/failure.h"
#include "base/worker_threads.h"
#include "zip/deflate_splice.h"
#include "zip/inflate_ahead.h"
#include "zip/inflate_stream.h"

namespace xs {

class PieceSource {
 public:
  using Inspect = InflateAhead::Inspect;

  // The source of the opened inflater's pieces of pieceSize bytes (> 0): inflated ahead where
  // budget is given, the entry's declaredSize is aheadFrom or more and a thread can be had,
  // each piece then with front bytes of room before it; else in place. inspect, where given,
  // is run on each piece in order (on the inflating thread where there is one); it is owned
  // by the source, so nothing of the reader's is touched by another thread.
  struct Options {
    std::uint64_t declaredSize = 0;
    std::size_t pieceSize = kInflateWindow;
    std::size_t front = 0;
    ThreadBudget* budget = nullptr;
    std::uint64_t aheadFrom = 0;
  };
  [[nodiscard]] static std::unique_ptr<PieceSource> open(EntryInflater inflater, const Options& options,
                                                          Inspect inspect = {});
  virtual ~PieceSource() = default;

  // Whether next inflates into the room it is given (in place) rather than handing over a
  // piece of its own with front bytes of room before it (ahead).
  [[nodiscard]] virtual bool fillsRoom() const = 0;
  // The next piece, of room.size() bytes at most where the source fills room (the pieces ahead
  // are of pieceSize, no more than is left). Empty once the entry is exhausted.
  [[nodiscard]] virtual Result<std::span<char>> next(std::span<char> room) = 0;

  // After the pieces taken so far: inspect's answer for the last, whether every byte was read
  // and checked, how many were produced, and the block starts seen.
  [[nodiscard]] virtual bool marked() const = 0;
  [[nodiscard]] virtual bool finished() const = 0;
  [[nodiscard]] virtual std::uint64_t produced() const = 0;
  [[nodiscard]] virtual const std::vector<DeflateBlockStart>& blocks() const = 0;
  [[nodiscard]] virtual std::vector<DeflateBlockStart> takeBlocks() = 0;
};

}  // namespace xs
