#include "zip/inflate_ahead.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/deflate_samples.h"
#include "zip/inflate_stream.h"

namespace xs {

namespace {

// Each piece as size, bytes, the block starts known after it and whether the entry is
// finished; the failure's text ends the list. From EntryInflater read on this thread, or
// inflated ahead on another.
std::vector<std::string> piecesRead(const ZipEntry& entry, std::size_t pieceSize) {
  std::vector<std::string> pieces;
  auto inflater = EntryInflater::open(entry, /*recordBlocks=*/true, /*blockSpacing=*/0);
  if (!inflater) return {"failure: " + inflater.error().text};
  std::string buffer(pieceSize, '\0');
  while (!inflater->finished()) {
    const std::uint64_t left = entry.uncompressedSize - std::min(entry.uncompressedSize, inflater->produced());
    const std::size_t size = std::max<std::uint64_t>(1, std::min<std::uint64_t>(pieceSize, left));
    auto got = inflater->read(std::span(reinterpret_cast<unsigned char*>(buffer.data()), size));
    if (!got) {
      pieces.push_back("failure: " + got.error().text);
      break;
    }
    pieces.push_back(buffer.substr(0, *got) + " | " + std::to_string(inflater->blocks().size()) +
                     (inflater->finished() ? " end" : ""));
  }
  return pieces;
}

std::vector<std::string> piecesAhead(const ZipEntry& entry, std::size_t pieceSize) {
  constexpr std::size_t kFront = 5;
  auto inflater = EntryInflater::open(entry, /*recordBlocks=*/true, /*blockSpacing=*/0);
  if (!inflater) return {"failure: " + inflater.error().text};
  ThreadBudget budget(2);
  auto ahead = InflateAhead::start(budget, *inflater, entry.uncompressedSize, pieceSize, kFront);
  if (!ahead) return {"not started"};
  std::vector<std::string> pieces;
  while (!ahead->finished()) {
    auto got = ahead->next();
    if (!got) {
      pieces.push_back("failure: " + got.error().text);
      break;
    }
    // The room in front of the piece is the reader's to write.
    std::fill(got->data() - kFront, got->data(), '<');
    pieces.push_back(std::string(got->data(), got->size()) + " | " +
                     std::to_string(ahead->blocks().size()) + (ahead->finished() ? " end" : ""));
  }
  return pieces;
}

// The same pieces, block starts and failures as the inflater read in place gives, for sound
// and damaged entries, stored and deflated, pieces smaller and larger than the ring.
TEST(InflateAhead, GivesThePiecesTheInflaterGives) {
  const std::string text = sampleText(3000);
  const std::uint32_t crc = crcOf(text);
  const std::string data = deflated(text, 1);
  const std::string cut = data.substr(0, data.size() / 2);
  struct Case {
    std::string what;
    ZipEntry entry;
  } cases[] = {
      {"sound", entryOf(data, crc, text.size())},
      {"stored", entryOf(text, crc, text.size(), 0)},
      {"wrong CRC", entryOf(data, crc ^ 1, text.size())},
      {"declared one byte longer", entryOf(data, crc, text.size() + 1)},
      {"declared one byte shorter", entryOf(data, crc, text.size() - 1)},
      {"cut short", entryOf(cut, crc, text.size())},
  };
  for (const auto& c : cases) {
    for (std::size_t pieceSize : {std::size_t{1} << 10, std::size_t{7777}, text.size(), text.size() + 9}) {
      SCOPED_TRACE(c.what + ", pieces of " + std::to_string(pieceSize));
      const auto expected = piecesRead(c.entry, pieceSize);
      ASSERT_FALSE(expected.empty());
      EXPECT_EQ(piecesAhead(c.entry, pieceSize), expected);
    }
  }
}

// The inspection runs on every piece in order, and its answer comes with the piece.
TEST(InflateAhead, MarksThePiecesTheInspectionPicks) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += (i % 7 == 3 ? "needle " : "hay ") + std::to_string(i) + "\n";
  const std::string data = deflated(text);
  const ZipEntry entry = entryOf(data, crcOf(text), text.size());
  for (std::size_t pieceSize : {std::size_t{16}, std::size_t{100}, text.size()}) {
    SCOPED_TRACE(pieceSize);
    std::string expected, marked;
    for (std::size_t at = 0; at < text.size(); at += pieceSize) {
      expected += text.substr(at, pieceSize).find("needle") != std::string::npos ? 'x' : '.';
    }
    auto inflater = EntryInflater::open(entry);
    ASSERT_TRUE(inflater);
    std::size_t inspected = 0;
    ThreadBudget budget(2);
    auto ahead = InflateAhead::start(budget, *inflater, entry.uncompressedSize, pieceSize, 0,
                                     [&](std::string_view piece) {
                                       ++inspected;
                                       return piece.find("needle") != std::string_view::npos;
                                     });
    ASSERT_TRUE(ahead);
    while (!ahead->finished()) {
      ASSERT_TRUE(ahead->next());
      marked += ahead->marked() ? 'x' : '.';
    }
    EXPECT_EQ(marked, expected);
    ahead.reset();  // the thread has ended: what it counted can be read
    EXPECT_EQ(inspected, expected.size());
  }
}

// A reader that stops early, or never takes a piece, lets the thread go.
TEST(InflateAhead, AReaderMayStopAtAnyPiece) {
  const std::string text = sampleText(20000);
  const std::string data = deflated(text);
  const ZipEntry entry = entryOf(data, crcOf(text), text.size());
  for (std::size_t taken : {0, 1, 3, 9}) {
    SCOPED_TRACE(taken);
    auto inflater = EntryInflater::open(entry);
    ASSERT_TRUE(inflater);
    ThreadBudget budget(2);
    auto ahead = InflateAhead::start(budget, *inflater, entry.uncompressedSize, 512, 0);
    ASSERT_TRUE(ahead);
    std::string read;
    for (std::size_t i = 0; i < taken; ++i) {
      auto got = ahead->next();
      ASSERT_TRUE(got);
      read.append(got->data(), got->size());
    }
    EXPECT_EQ(read, text.substr(0, read.size()));
    EXPECT_EQ(read.size(), taken * 512);
  }
}

}  // namespace

}  // namespace xs
