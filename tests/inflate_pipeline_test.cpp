// The inflate on a second thread against the inflate on the caller's: the same text, block
// starts and failures, in the same order, and no thread left behind on any path.
#include "zip/inflate_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "zip/deflate_stream.h"
#include "zip/inflate_stream.h"
#include "zip/zip_reader.h"

namespace xs {

namespace {

std::string deflated(const std::string& text, int level) {
  std::string out;
  auto writer = DeflateWriter::open(
      [&](std::span<const unsigned char> piece) -> Status {
        out.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        return {};
      },
      level);
  EXPECT_TRUE(writer);
  EXPECT_TRUE(writer->write(text));
  EXPECT_TRUE(writer->finish());
  return out;
}

ZipEntry entryOf(const std::string& data, std::uint16_t method, std::uint32_t crc,
                 std::uint64_t size) {
  ZipEntry entry;
  entry.name = "e";
  entry.method = method;
  entry.crc32 = crc;
  entry.uncompressedSize = size;
  entry.data = {reinterpret_cast<const unsigned char*>(data.data()), data.size()};
  return entry;
}

std::string sampleText(std::size_t rows) {
  std::string text = "<worksheet><sheetData>";
  for (std::size_t r = 1; r <= rows; ++r) {
    text += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
            std::to_string(r * 7919 % 10007) + "</v></c></row>";
  }
  return text + "</sheetData></worksheet>";
}

// What the caller sees: the windows' text joined, how many windows before the last were
// short of the window size or of what was left of the declared size, the block starts handed with the windows, and how it ended:
// "failure: ..." or "end", after "flagged; " where the last window was flagged.
struct Seen {
  std::string text;
  int shortWindows = 0;
  std::vector<DeflateBlockStart> blocks;
  std::string outcome;
};

Seen readAll(InflatePipeline& pipeline, std::size_t window, std::uint64_t size) {
  Seen seen;
  while (true) {
    auto next = pipeline.next();
    if (!next) {
      seen.outcome += "failure: " + next.error().text;
      // A failure is said again.
      auto again = pipeline.next();
      if (again || again.error().text != next.error().text) seen.outcome += " (not repeated)";
      return seen;
    }
    const InflatedWindow* got = *next;
    if (got == nullptr) {
      seen.outcome += "end";
      return seen;
    }
    if (got->offset != seen.text.size()) seen.outcome += "offset " + std::to_string(got->offset) + "; ";
    if (!got->last && got->text.size() != std::min<std::uint64_t>(window, size - got->offset)) {
      ++seen.shortWindows;
    }
    seen.text.append(got->text);
    seen.blocks.insert(seen.blocks.end(), got->blocks.begin(), got->blocks.end());
    if (got->flagged) seen.outcome += "flagged; ";
  }
}

// The inflate on the caller's thread through the same windows (no larger than what is left
// of the declared size, at least one byte): the text, then its failure or "end".
std::string inflateHere(const ZipEntry& entry, std::size_t window) {
  auto inflater = EntryInflater::open(entry, true);
  if (!inflater) return "failure: " + inflater.error().text;
  std::string text;
  std::vector<unsigned char> buffer(window);
  while (!inflater->finished()) {
    const std::uint64_t left = entry.uncompressedSize - inflater->produced();
    const std::size_t length = std::max<std::uint64_t>(1, std::min<std::uint64_t>(window, left));
    auto got = inflater->read(std::span(buffer).first(length));
    if (!got) return text + "| failure: " + got.error().text;
    text.append(reinterpret_cast<const char*>(buffer.data()), *got);
  }
  return text + "| end";
}

TEST(InflatePipeline, HandsOverTheTextAndBlockStartsInOrder) {
  const std::string text = sampleText(40000);
  const std::string data = deflated(text, 1);
  const ZipEntry entry = entryOf(data, 8, crc32Update(0, text), text.size());
  const ZipEntry stored = entryOf(text, 0, crc32Update(0, text), text.size());
  std::vector<DeflateBlockStart> expectedBlocks;
  {
    auto inflater = EntryInflater::open(entry, true);
    ASSERT_TRUE(inflater);
    std::vector<unsigned char> buffer(4096);
    while (!inflater->finished()) ASSERT_TRUE(inflater->read(buffer));
    expectedBlocks = inflater->takeBlocks();
  }
  ASSERT_GT(expectedBlocks.size(), 3u);
  for (std::size_t window : {std::size_t{777}, std::size_t{256} << 10, text.size() * 2})
  for (std::size_t windows : {std::size_t{1}, std::size_t{2}, std::size_t{4}})
  for (bool secondThread : {true, false}) {
    {
      SCOPED_TRACE(std::to_string(window) + " x " + std::to_string(windows) +
                   (secondThread ? ", second thread" : ", caller's thread"));
      auto pipeline = InflatePipeline::start(entry, window, windows, true, {}, secondThread);
      ASSERT_TRUE(pipeline);
      Seen seen = readAll(*pipeline, window, text.size());
      EXPECT_EQ(seen.outcome, "end");
      EXPECT_TRUE(seen.text == text);
      EXPECT_EQ(seen.shortWindows, 0);
      auto blocks = pipeline->takeBlocks();
      ASSERT_EQ(seen.blocks.size(), expectedBlocks.size());
      ASSERT_EQ(blocks.size(), expectedBlocks.size());
      for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(seen.blocks[i].bitOffset, expectedBlocks[i].bitOffset);
        EXPECT_EQ(seen.blocks[i].outputOffset, expectedBlocks[i].outputOffset);
        EXPECT_EQ(blocks[i].bitOffset, expectedBlocks[i].bitOffset);
        EXPECT_EQ(blocks[i].crcBefore, expectedBlocks[i].crcBefore);
      }
      // A stored entry reads the same, without block starts.
      auto plain = InflatePipeline::start(stored, window, windows, true, {}, secondThread);
      ASSERT_TRUE(plain);
      Seen storedSeen = readAll(*plain, window, text.size());
      EXPECT_EQ(storedSeen.outcome, "end");
      EXPECT_TRUE(storedSeen.text == text);
      EXPECT_TRUE(storedSeen.blocks.empty());
    }
  }
  // A byte at a time.
  const std::string small = sampleText(30);
  const std::string smallData = deflated(small, 6);
  // The entry must outlive the pipeline, as it must outlive an EntryInflater.
  const ZipEntry smallEntry = entryOf(smallData, 8, crc32Update(0, small), small.size());
  auto pipeline = InflatePipeline::start(smallEntry, 1, 2, true);
  ASSERT_TRUE(pipeline);
  Seen seen = readAll(*pipeline, 1, small.size());
  EXPECT_EQ(seen.outcome, "end");
  EXPECT_EQ(seen.text, small);
  EXPECT_EQ(seen.shortWindows, 0);
}

// Every failure comes after every window the caller's own inflate would have read before it,
// wherever the data fails: at once, in the middle, at the last byte.
TEST(InflatePipeline, FailsWhereTheInflateOnTheCallersThreadFails) {
  const std::string text = sampleText(20000);
  const std::uint32_t crc = crc32Update(0, text);
  const std::string data = deflated(text, 6);
  std::string lastByteFlipped = text;
  lastByteFlipped.back() ^= 1;
  const std::string flippedData = deflated(lastByteFlipped, 6);
  std::string corrupt = data;
  corrupt[0] = static_cast<char>(0xFF);  // block type 11: reserved
  std::string corruptLate = data;
  corruptLate[data.size() * 3 / 4] ^= 0x55;
  const std::string half = data.substr(0, data.size() / 2);
  const std::string lastCut = data.substr(0, data.size() - 1);
  struct Case {
    std::string what;
    ZipEntry entry;
    std::string failure;
  } cases[] = {
      {"checksum of the last byte", entryOf(flippedData, 8, crc, text.size()), "zip: checksum error"},
      {"corrupt at once", entryOf(corrupt, 8, crc, text.size()), "zip: corrupt deflate data"},
      {"corrupt three quarters in", entryOf(corruptLate, 8, crc, text.size()), ""},
      {"truncated in the middle", entryOf(half, 8, crc, text.size()), "zip: corrupt deflate data"},
      {"last byte cut", entryOf(lastCut, 8, crc, text.size()), "zip: corrupt deflate data"},
      {"declared one byte more", entryOf(data, 8, crc, text.size() + 1), "zip: not a valid zip file"},
      {"declared one byte less", entryOf(data, 8, crc, text.size() - 1), "zip: not a valid zip file"},
      {"stored, checksum", entryOf(text, 0, crc ^ 1, text.size()), "zip: checksum error"},
  };
  for (const auto& c : cases)
  for (std::size_t window : {std::size_t{1000}, std::size_t{65536}})
  for (bool secondThread : {true, false}) {
    {
      SCOPED_TRACE(c.what + ", window " + std::to_string(window) +
                   (secondThread ? ", second thread" : ", caller's thread"));
      const std::string expected = inflateHere(c.entry, window);
      if (!c.failure.empty()) {
        EXPECT_TRUE(expected.ends_with("| failure: " + c.failure));
      }
      EXPECT_EQ(expected.find("| end"), std::string::npos);
      auto pipeline = InflatePipeline::start(c.entry, window, 3, true, {}, secondThread);
      ASSERT_TRUE(pipeline);
      Seen seen = readAll(*pipeline, window, text.size());
      EXPECT_TRUE(seen.text + "| " + seen.outcome == expected)
          << seen.outcome << " after " << seen.text.size() << " bytes";
    }
  }
  // What EntryInflater refuses at open, the pipeline refuses at its start.
  auto unsupported = InflatePipeline::start(entryOf(data, 12, crc, text.size()), 100, 2, true);
  ASSERT_FALSE(unsupported);
  EXPECT_EQ(unsupported.error().text, "zip: unsupported compression algorithm");
}

// The check runs on every window in order until it flags one; nothing comes after it, not
// even a failure of the data beyond.
TEST(InflatePipeline, AFlaggedWindowEndsTheInflate) {
  const std::string text = sampleText(20000);
  std::string data = deflated(text, 6);
  data.resize(data.size() - 100);  // fails near the end, past the flagged window
  const ZipEntry entry = entryOf(data, 8, crc32Update(0, text), text.size());
  std::string checked;
  auto pipeline = InflatePipeline::start(entry, 1000, 2, true, [&](std::string_view piece) {
    checked.append(piece);
    return checked.find("<row r=\"5000\">") != std::string::npos;
  });
  ASSERT_TRUE(pipeline);
  Seen seen = readAll(*pipeline, 1000, text.size());
  EXPECT_EQ(seen.outcome, "flagged; end");
  EXPECT_TRUE(seen.text == checked);
  EXPECT_NE(seen.text.find("<row r=\"5000\">"), std::string::npos);
  EXPECT_LT(seen.text.size(), text.size() / 2);
}

// The inflating thread fills no more windows than the pool holds ahead of a caller that
// lags, and ends when the pipeline goes, whether it was waiting, working, or done.
TEST(InflatePipeline, StaysAFewWindowsAheadAndEndsWithThePipeline) {
  const std::string text = sampleText(20000);
  const std::string data = deflated(text, 6);
  const ZipEntry entry = entryOf(data, 8, crc32Update(0, text), text.size());
  std::atomic<int> filled = 0;
  auto counting = [&](std::string_view) {
    ++filled;
    return false;
  };
  {
    auto pipeline = InflatePipeline::start(entry, 1000, 3, true, counting);
    ASSERT_TRUE(pipeline);
    auto first = pipeline->next();
    ASSERT_TRUE(first);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The window held and the two others, and no more.
    EXPECT_LE(filled.load(), 3);
  }
  const int afterEarlyEnd = filled.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(filled.load(), afterEarlyEnd);
  // Ended before a window was taken.
  { ASSERT_TRUE(InflatePipeline::start(entry, 100, 4, true, counting)); }
  // Ended after the last window, without asking for its block starts.
  {
    auto pipeline = InflatePipeline::start(entry, 1 << 16, 2, true);
    ASSERT_TRUE(pipeline);
    EXPECT_EQ(readAll(*pipeline, 1 << 16, text.size()).outcome, "end");
  }
}

// Running out of memory on the inflating thread unwinds on the caller's, after the windows
// filled before it.
TEST(InflatePipeline, AnExceptionOfTheInflatingThreadIsRethrownInOrder) {
  const std::string text = sampleText(2000);
  const std::string data = deflated(text, 6);
  const ZipEntry entry = entryOf(data, 8, crc32Update(0, text), text.size());
  int calls = 0;
  auto pipeline = InflatePipeline::start(entry, 1000, 4, true, [&](std::string_view) {
    if (++calls == 3) throw std::bad_alloc();
    return false;
  });
  ASSERT_TRUE(pipeline);
  for (int i = 0; i < 2; ++i) {
    auto next = pipeline->next();
    ASSERT_TRUE(next);
    ASSERT_NE(*next, nullptr);
    EXPECT_EQ((*next)->offset, 1000u * static_cast<unsigned>(i));
  }
  EXPECT_THROW((void)pipeline->next(), std::bad_alloc);
  EXPECT_THROW((void)pipeline->next(), std::bad_alloc);
}

}  // namespace

}  // namespace xs
