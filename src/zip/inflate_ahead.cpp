#include "zip/inflate_ahead.h"

#include <algorithm>
#include <new>
#include <utility>


namespace xs {

InflateAhead::InflateAhead(EntryInflater inflater, std::uint64_t declaredSize, std::size_t pieceSize,
                           std::size_t front, Inspect inspect)
    : inflater_(std::move(inflater)),
      declaredSize_(declaredSize),
      pieceSize_(pieceSize),
      front_(front),
      inspect_(std::move(inspect)),
      produced_(inflater_.produced()),
      blocks_(inflater_.blocks()) {}

std::unique_ptr<InflateAhead> InflateAhead::start(ThreadBudget& budget, EntryInflater& inflater,
                                                  std::uint64_t declaredSize, std::size_t pieceSize,
                                                  std::size_t front, Inspect inspect) {
  if (budget.available() == 0) return nullptr;
  std::unique_ptr<InflateAhead> ahead(new (std::nothrow) InflateAhead(std::move(inflater), declaredSize,
                                                                      pieceSize, front, std::move(inspect)));
  if (ahead == nullptr) return nullptr;
  // No larger than the entry: a small one gets small pieces.
  const std::size_t room = front + nextPieceSize(pieceSize, declaredSize);
  bool held = true;
  for (Piece& piece : ahead->pieces_) {
    piece.bytes.reset(new (std::nothrow) char[room]);
    held = held && piece.bytes != nullptr;
  }
  InflateAhead* self = ahead.get();
  if (!held || ahead->thread_.start(budget, 1, [self](std::size_t) { self->inflateAll(); }) == 0) {
    inflater = std::move(ahead->inflater_);
    return nullptr;
  }
  return ahead;
}

InflateAhead::~InflateAhead() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  freedOne_.notify_all();
  (void)thread_.join();
}

// Inflates one piece after another into the free places of the ring, until the entry ends,
// fails or the reader goes.
void InflateAhead::inflateAll() {
  std::size_t blocksSeen = inflater_.blocks().size();
  for (;;) {
    std::unique_lock lock(mutex_);
    freedOne_.wait(lock, [&] { return stop_ || made_ - taken_ + (holding_ ? 1 : 0) < kPieces; });
    if (stop_) return;
    Piece& piece = pieces_[made_ % kPieces];
    lock.unlock();
    const bool more = inflateOne(piece, blocksSeen);
    lock.lock();
    ++made_;
    lock.unlock();
    madeOne_.notify_one();
    if (!more) return;
  }
}

// Whether more pieces follow this one.
bool InflateAhead::inflateOne(Piece& piece, std::size_t& blocksSeen) {
  try {
    // The sizes EntryInflater's reader asks for: the piece size, no more than is left.
    const std::uint64_t left = declaredSize_ - std::min(declaredSize_, inflater_.produced());
    const std::size_t size = nextPieceSize(pieceSize_, left);
    auto got = inflater_.read(windowOver(piece.bytes.get() + front_, size));
    if (!got) {
      piece.failure = std::move(got.error());
      return false;
    }
    piece.size = *got;
    piece.marked = inspect_ && inspect_(std::string_view(piece.bytes.get() + front_, piece.size));
    piece.finished = inflater_.finished();
    piece.produced = inflater_.produced();
    const auto& blocks = inflater_.blocks();
    piece.newBlocks.assign(blocks.begin() + static_cast<std::ptrdiff_t>(blocksSeen), blocks.end());
    blocksSeen = blocks.size();
    return !piece.finished;
  } catch (const std::bad_alloc&) {
    // What the same allocation on the reader's thread would end the run with.
    piece.failure = Failure{kOutOfMemory};
    return false;
  }
}

Result<std::span<char>> InflateAhead::next() {
  if (failure_) return std::unexpected(*failure_);
  std::unique_lock lock(mutex_);
  if (holding_) {
    holding_ = false;
    freedOne_.notify_one();
  }
  if (finished_) return std::span<char>();
  madeOne_.wait(lock, [&] { return made_ > taken_; });
  Piece& piece = pieces_[taken_ % kPieces];
  ++taken_;
  holding_ = true;
  lock.unlock();
  // The thread leaves a piece alone while the reader holds it.
  if (piece.failure) {
    failure_ = piece.failure;
    return std::unexpected(*failure_);
  }
  finished_ = piece.finished;
  marked_ = piece.marked;
  produced_ = piece.produced;
  blocks_.insert(blocks_.end(), piece.newBlocks.begin(), piece.newBlocks.end());
  return std::span<char>(piece.bytes.get() + front_, piece.size);
}

}  // namespace xs
