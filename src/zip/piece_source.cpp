/*
 * Decides once, when a source is opened, where an entry is inflated, then hides that choice behind
 * virtual calls. The in-place source reads into the caller's room and inspects the bytes in the
 * same call; the other passes its calls on to the InflateAhead it owns. marked describes the piece
 * next returned last, so ask it before taking another.
 */
#include "zip/piece_source.h"

#include <utility>

namespace xs {

namespace {

// Inflated into the reader's room, inspected on the reader's thread.
class InPlacePieces final : public PieceSource {
 public:
  InPlacePieces(EntryInflater inflater, Inspect inspect)
      : inflater_(std::move(inflater)), inspect_(std::move(inspect)) {}

  bool fillsRoom() const override { return true; }
  Result<std::span<char>> next(std::span<char> room) override {
    auto got = inflater_.read(windowOver(room.data(), room.size()));
    if (!got) return std::unexpected(got.error());
    const std::span<char> piece = room.first(*got);
    // Without an inspect function the answer is false. The empty piece at the end is inspected too
    // and replaces the last answer; a failed read leaves it unchanged.
    marked_ = inspect_ && inspect_(std::string_view(piece.data(), piece.size()));
    return piece;
  }
  bool marked() const override { return marked_; }
  bool finished() const override { return inflater_.finished(); }
  std::uint64_t produced() const override { return inflater_.produced(); }
  const std::vector<DeflateBlockStart>& blocks() const override { return inflater_.blocks(); }
  std::vector<DeflateBlockStart> takeBlocks() override { return inflater_.takeBlocks(); }

 private:
  // Refers to the ZipEntry it was opened on, which must therefore outlive this source.
  EntryInflater inflater_;
  Inspect inspect_;
  bool marked_ = false;
};

// Inflated ahead on a thread of its own.
class AheadPieces final : public PieceSource {
 public:
  explicit AheadPieces(std::unique_ptr<InflateAhead> ahead) : ahead_(std::move(ahead)) {}

  bool fillsRoom() const override { return false; }
  // The room given is ignored; only the returned span holds the piece.
  Result<std::span<char>> next(std::span<char>) override { return ahead_->next(); }
  bool marked() const override { return ahead_->marked(); }
  bool finished() const override { return ahead_->finished(); }
  std::uint64_t produced() const override { return ahead_->produced(); }
  const std::vector<DeflateBlockStart>& blocks() const override { return ahead_->blocks(); }
  std::vector<DeflateBlockStart> takeBlocks() override { return ahead_->takeBlocks(); }

 private:
  std::unique_ptr<InflateAhead> ahead_;
};

}  // namespace

std::unique_ptr<PieceSource> PieceSource::open(EntryInflater inflater, const Options& options, Inspect inspect) {
  // aheadFrom defaults to 0, so a budget alone makes entries of every size try for a thread.
  if (options.budget != nullptr && options.declaredSize >= options.aheadFrom) {
    // Where no thread can be had, start leaves the inflater and inspect as they were.
    if (auto ahead = InflateAhead::start(*options.budget, inflater, options.declaredSize, options.pieceSize,
                                         options.front, inspect)) {
      return std::make_unique<AheadPieces>(std::move(ahead));
    }
  }
  return std::make_unique<InPlacePieces>(std::move(inflater), std::move(inspect));
}

}  // namespace xs
