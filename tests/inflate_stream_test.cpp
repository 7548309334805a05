#include "zip/inflate_stream.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

#include "support/deflate_samples.h"
#include "zip/deflate_stream.h"
#include "zip/zip_reader.h"

namespace xs {

namespace {

// Reads the entry through a window of the given size; the text, or the failure's text.
std::string readThrough(const ZipEntry& entry, std::size_t window, bool recordBlocks = false) {
  auto inflater = EntryInflater::open(entry, recordBlocks);
  if (!inflater) return "failure: " + inflater.error().text;
  std::string text;
  std::vector<unsigned char> buffer(window);
  while (!inflater->finished()) {
    auto got = inflater->read(buffer);
    if (!got) return "failure: " + got.error().text;
    if (*got < window && !inflater->finished()) return "short read before the end";
    text.append(reinterpret_cast<const char*>(buffer.data()), *got);
  }
  return text;
}

std::string extracted(const ZipEntry& entry) {
  std::string out;
  auto ok = extractZipEntry(entry, out);
  return ok ? out : "failure: " + ok.error().text;
}

TEST(EntryInflater, ReadsTheSameTextThroughAnyWindow) {
  const std::string text = sampleText(20000);
  const std::uint32_t crc = crc32Update(0, text);
  for (int level : {1, 6, 9}) {
    const std::string data = deflated(text, level);
    for (const ZipEntry& entry : {entryOf(data, crc, text.size(), 8), entryOf(text, crc, text.size(), 0)}) {
      for (std::size_t window : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, text.size() + 1}) {
        SCOPED_TRACE("level " + std::to_string(level) + ", method " +
                     std::to_string(entry.method) + ", window " + std::to_string(window));
        EXPECT_TRUE(readThrough(entry, window) == text);
      }
      EXPECT_TRUE(checkZipEntry(entry));
    }
  }
}

// Every damage gives one fixed text whatever the window, the text the whole-buffer extraction
// gives. Truncated data is always corrupt Deflate data here; the whole-buffer inflater reads
// zeros past the end and may call it a size mismatch instead, so it is not compared there.
TEST(EntryInflater, FailsAsTheWholeBufferExtractionDoes) {
  const std::string text = sampleText(3000);
  const std::uint32_t crc = crc32Update(0, text);
  const std::string data = deflated(text, 6);
  std::string lastByteFlipped = text;
  lastByteFlipped.back() ^= 1;
  std::string corrupt = data;
  corrupt[0] = static_cast<char>(0xFF);  // block type 11: reserved
  // The entries point into these.
  const std::string flippedData = deflated(lastByteFlipped, 6);
  const std::string half = data.substr(0, data.size() / 2);
  const std::string lastCut = data.substr(0, data.size() - 1);
  struct Case {
    std::string what;
    ZipEntry entry;
    std::string failure;
    bool truncated = false;
  } cases[] = {
      {"crc of the last byte", entryOf(flippedData, crc, text.size(), 8),
       "zip: checksum error"},
      {"truncated", entryOf(half, crc, text.size(), 8),
       "zip: corrupt deflate data", true},
      {"last byte cut", entryOf(lastCut, crc, text.size(), 8),
       "zip: corrupt deflate data", true},
      {"bad block type", entryOf(corrupt, crc, text.size(), 8), "zip: corrupt deflate data"},
      {"declared too large", entryOf(data, crc, text.size() + 1, 8), "zip: not a valid zip file"},
      {"declared too small", entryOf(data, crc, text.size() - 1, 8), "zip: not a valid zip file"},
      {"declared beyond any ratio", entryOf(data, crc, data.size() * 2065, 8), "zip: not a valid zip file"},
      {"stored, wrong crc", entryOf(text, crc ^ 1, text.size(), 0), "zip: checksum error"},
      {"stored, wrong size", entryOf(text, crc, text.size() + 1, 0), "zip: not a valid zip file"},
      {"method 12", entryOf(data, crc, text.size(), 12), "zip: unsupported compression algorithm"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.truncated) {
      EXPECT_EQ(extracted(c.entry), "failure: " + c.failure);
    }
    // The same whether the block starts are recorded or not: the CRC is then taken in other
    // stretches.
    for (bool recordBlocks : {false, true}) {
      for (std::size_t window : {std::size_t{1}, std::size_t{1000}, text.size() * 2}) {
        EXPECT_EQ(readThrough(c.entry, window, recordBlocks), "failure: " + c.failure);
      }
    }
    auto checked = checkZipEntry(c.entry);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().text, c.failure);
  }
  ZipEntry encrypted = entryOf(data, crc, text.size(), 8);
  encrypted.encrypted = true;
  EXPECT_EQ(readThrough(encrypted, 100), "failure: zip: unsupported encrypted entry");
}

// A stream made by hand: a stored block "abc", a stored block "de", then an empty final
// block with fixed codes. Each start is known to the bit.
TEST(EntryInflater, RecordsEveryBlockStart) {
  const std::string stream("\x00\x03\x00\xFC\xFF" "abc" "\x00\x02\x00\xFD\xFF" "de" "\x03\x00", 17);
  const ZipEntry entry = entryOf(stream, crc32Update(0, "abcde"), 5, 8);
  for (std::size_t window : {std::size_t{1}, std::size_t{2}, std::size_t{64}}) {
    SCOPED_TRACE(window);
    auto inflater = EntryInflater::open(entry, true, 0);
    ASSERT_TRUE(inflater);
    std::vector<unsigned char> buffer(window);
    std::string text;
    while (!inflater->finished()) {
      auto got = inflater->read(buffer);
      ASSERT_TRUE(got) << got.error().text;
      text.append(reinterpret_cast<const char*>(buffer.data()), *got);
    }
    EXPECT_EQ(text, "abcde");
    const auto& blocks = inflater->blocks();
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].bitOffset, 0u);
    EXPECT_EQ(blocks[0].outputOffset, 0u);
    EXPECT_TRUE(blocks[0].stored);
    EXPECT_EQ(blocks[1].bitOffset, 64u);
    EXPECT_EQ(blocks[1].outputOffset, 3u);
    EXPECT_TRUE(blocks[1].stored);
    EXPECT_EQ(blocks[2].bitOffset, 120u);
    EXPECT_EQ(blocks[2].outputOffset, 5u);
    EXPECT_FALSE(blocks[2].stored);
  }
}

// On a compressed stream of many blocks the starts are in order and the recording doesn't
// depend on the window.
TEST(EntryInflater, BlockStartsDoNotDependOnTheWindow) {
  const std::string text = sampleText(60000);
  const std::string data = deflated(text, 1);
  const ZipEntry entry = entryOf(data, crc32Update(0, text), text.size(), 8);
  std::vector<std::vector<DeflateBlockStart>> seen;
  for (std::size_t window : {std::size_t{333}, std::size_t{65536}, text.size()}) {
    auto inflater = EntryInflater::open(entry, true, 0);
    ASSERT_TRUE(inflater);
    std::vector<unsigned char> buffer(window);
    while (!inflater->finished()) ASSERT_TRUE(inflater->read(buffer));
    seen.push_back(inflater->takeBlocks());
  }
  ASSERT_GT(seen[0].size(), 2u);
  for (std::size_t i = 1; i < seen[0].size(); ++i) {
    EXPECT_GT(seen[0][i].bitOffset, seen[0][i - 1].bitOffset);
    EXPECT_GT(seen[0][i].outputOffset, seen[0][i - 1].outputOffset);
    EXPECT_LT(seen[0][i].bitOffset, data.size() * 8);
  }
  for (const auto& other : seen) {
    ASSERT_EQ(other.size(), seen[0].size());
    for (std::size_t i = 0; i < other.size(); ++i) {
      EXPECT_EQ(other[i].bitOffset, seen[0][i].bitOffset);
      EXPECT_EQ(other[i].outputOffset, seen[0][i].outputOffset);
      EXPECT_EQ(other[i].stored, seen[0][i].stored);
      // The CRC recorded at a block start is that of the text before it.
      EXPECT_EQ(other[i].crcBefore,
                crc32Update(0, std::string_view(text).substr(0, other[i].outputOffset)))
          << "block " << i;
    }
  }
}

// The starts of every block read one by one (every 4 bytes of text, with a flush that adds
// an empty stored block each time).
std::vector<DeflateBlockStart> recordedStarts(const ZipEntry& entry, std::optional<std::uint64_t> spacing) {
  auto inflater = EntryInflater::open(entry, true, spacing);
  EXPECT_TRUE(inflater);
  if (!inflater) return {};
  std::vector<unsigned char> buffer(4096);
  while (!inflater->finished()) {
    auto got = inflater->read(buffer);
    EXPECT_TRUE(got) << got.error().text;
    if (!got) return {};
  }
  return inflater->takeBlocks();
}

// A stream of tiny blocks keeps a list bounded by its spacing; each start listed is a real
// one, and each start's storedAfter tells whether a stored block left out follows it.
TEST(EntryInflater, ThinsTheBlockStartsOfTinyBlocks) {
  const std::string text = sampleText(4000);
  std::string data;
  z_stream z{};
  ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  data.resize(text.size() * 8 + 4096);
  z.next_out = reinterpret_cast<Bytef*>(data.data());
  z.avail_out = static_cast<uInt>(data.size());
  for (std::size_t at = 0; at < text.size(); at += 4) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + at));
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(4, text.size() - at));
    const bool last = at + 4 >= text.size();
    // Alternating flushes: a full or sync flush ends with an empty stored block.
    ASSERT_EQ(deflate(&z, last ? Z_FINISH : (at / 4) % 3 == 0 ? Z_SYNC_FLUSH : Z_BLOCK), last ? Z_STREAM_END : Z_OK);
  }
  data.resize(z.total_out);
  deflateEnd(&z);
  const ZipEntry entry = entryOf(data, crc32Update(0, text), text.size(), 8);

  const auto every = recordedStarts(entry, 0);
  ASSERT_GT(every.size(), text.size() / 4);
  for (std::uint64_t spacing : {std::uint64_t{1000}, std::uint64_t{7777}}) {
    SCOPED_TRACE(spacing);
    const auto thinned = recordedStarts(entry, spacing);
    ASSERT_FALSE(thinned.empty());
    EXPECT_LE(thinned.size(), 2 * (text.size() / spacing) + 2);
    EXPECT_GT(thinned.size(), text.size() / spacing / 2);
    std::size_t i = 0;  // index in every
    for (std::size_t t = 0; t < thinned.size(); ++t) {
      while (i < every.size() && every[i].bitOffset < thinned[t].bitOffset) ++i;
      ASSERT_LT(i, every.size());
      EXPECT_EQ(every[i].bitOffset, thinned[t].bitOffset);
      EXPECT_EQ(every[i].outputOffset, thinned[t].outputOffset);
      EXPECT_EQ(every[i].stored, thinned[t].stored);
      EXPECT_EQ(every[i].crcBefore, thinned[t].crcBefore);
      // The CRC kept with a start covers all the text before it, the blocks left out too.
      EXPECT_EQ(thinned[t].crcBefore, crc32Update(0, std::string_view(text).substr(0, thinned[t].outputOffset)));
      const std::uint64_t next = t + 1 < thinned.size() ? thinned[t + 1].bitOffset : UINT64_MAX;
      bool storedBetween = false;
      for (std::size_t j = i + 1; j < every.size() && every[j].bitOffset < next; ++j) {
        storedBetween = storedBetween || every[j].stored;
      }
      // Never false where a stored block was left out; where blocks were run through
      // without a look, true.
      EXPECT_TRUE(thinned[t].storedAfter || !storedBetween) << "start " << t;
      // A byte-aligned start is kept at least once per spacing.
      if (t + 1 < thinned.size()) {
        EXPECT_LE(thinned[t + 1].outputOffset, thinned[t].outputOffset + 2 * spacing);
      }
    }
  }
  // By default the spacing follows the entry's size, with a floor, and the list's length has
  // a bound whatever the size.
  EXPECT_LE(recordedStarts(entry, std::nullopt).size(), 2 * (text.size() / kMinBlockSpacing) + 2);
  EXPECT_EQ(blockSpacingFor(100), kMinBlockSpacing);
  for (std::uint64_t size : {std::uint64_t{5} << 30, std::uint64_t{10} << 40}) {
    EXPECT_LE(2 * (size / blockSpacingFor(size)) + 2, kMaxBlockStarts + 2) << size;
  }
}

}  // namespace

}  // namespace xs
