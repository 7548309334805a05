#pragma once
// Reading a ZIP entry's data piece by piece through a window the caller owns, so that an
// entry of any size is checked or parsed without a buffer of its size. The size and CRC-32
// are checked when the last piece has been read, with the same failure texts as
// extractZipEntry. For Deflate data the start of every block can be recorded on the way: the
// bit offset in the compressed stream, the offset in the output, and whether the block is
// stored; that is what reusing the compressed stream needs. The starts recorded are thinned
// to one per blockSpacing bytes of output (and one byte-aligned one per blockSpacing as well),
// so that a stream of millions of tiny blocks keeps a list of bounded length; a stored block
// left out is told by the storedAfter flag of the start listed before it. In such a stream
// inflate is not stopped at every block: from a byte-aligned start kept to the next start due,
// it runs through, and the flag counts the blocks it ran through as holding a stored one.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "zip/deflate_splice.h"
#include "zip/zip_reader.h"

namespace xs {

class EntryInflater {
 public:
  // Fails at once, as extractZipEntry does, for an unsupported method, an encrypted entry,
  // or a declared size that no data of the entry's length can inflate to.
  // blockSpacing: the least output between two recorded starts of the same kind (0 records
  // every one); by default blockSpacingFor(the entry's size).
  [[nodiscard]] static Result<EntryInflater> open(const ZipEntry& entry, bool recordBlocks = false,
                                                   std::optional<std::uint64_t> blockSpacing = std::nullopt);
  EntryInflater(EntryInflater&&) noexcept;
  EntryInflater& operator=(EntryInflater&&) noexcept;
  ~EntryInflater();

  // Fills out with the entry's next bytes and returns how many were written: out.size()
  // except at the end. Once the last byte has been produced the size and CRC are checked, so
  // a read that returns fewer bytes than asked has checked the whole entry; 0 means the entry
  // is exhausted. Failures: "zip: corrupt deflate data" (truncated data included), "zip: not
  // a valid zip file" (more or fewer bytes than declared), "zip: checksum error".
  [[nodiscard]] Result<std::size_t> read(std::span<unsigned char> out);

  // Whether every byte has been read and checked.
  [[nodiscard]] bool finished() const;
  // Bytes produced so far.
  [[nodiscard]] std::uint64_t produced() const;
  // The block starts seen so far, in order, the first at {0, 0}; empty unless asked for or
  // when the entry is stored.
  [[nodiscard]] const std::vector<DeflateBlockStart>& blocks() const;
  // Hands the recorded block starts over, leaving none.
  [[nodiscard]] std::vector<DeflateBlockStart> takeBlocks();

 private:
  struct State;
  explicit EntryInflater(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The most block starts a recording keeps, and the least spacing it uses: a splice needs one
// start about every 64 KiB of text, and no more.
inline constexpr std::size_t kMaxBlockStarts = std::size_t{1} << 17;
inline constexpr std::uint64_t kMinBlockSpacing = std::uint64_t{64} << 10;

// The spacing that keeps at most kMaxBlockStarts + 1 starts for an output of size bytes.
[[nodiscard]] std::uint64_t blockSpacingFor(std::uint64_t size);

// Reads the entry from its start through the caller's window, handing each piece to piece
// with the offset of its first byte in the text, until the entry ends (its size and CRC-32
// checked) or piece answers false (the rest is then neither read nor checked). A failure of
// piece ends the read with it.
using WindowPiece = std::function<Result<bool>(std::string_view bytes, std::uint64_t begin)>;
[[nodiscard]] Status inflateThroughWindow(const ZipEntry& entry, std::span<unsigned char> window,
                                          const WindowPiece& piece);

// The window an entry is read through piece by piece where a whole text isn't needed: small
// enough to stay in the cache, large enough that each piece's fixed costs don't count.
inline constexpr std::size_t kInflateWindow = std::size_t{256} << 10;

// The size of the next piece read through a window from an entry that has left bytes to
// give: the window, no more than is left, and at least 1, so that the read at the end, which
// checks the entry, is made.
[[nodiscard]] inline std::size_t nextPieceSize(std::size_t window, std::uint64_t left) {
  return static_cast<std::size_t>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(window, left)));
}

// Text bytes as the window an inflater writes into.
[[nodiscard]] inline std::span<unsigned char> windowOver(char* bytes, std::size_t size) {
  return {reinterpret_cast<unsigned char*>(bytes), size};
}

// Reads the whole entry through the caller's window (its own of kInflateWindow bytes where
// none is given) and checks its size and CRC-32.
[[nodiscard]] Status checkZipEntry(const ZipEntry& entry, std::span<unsigned char> window = {});

}  // namespace xs
