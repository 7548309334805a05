#include "zip/entry_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/deflate_samples.h"
#include "zip/deflate_stream.h"
#include "zip/inflate_stream.h"

namespace xs {

namespace {

// The text as Deflate stored blocks, none of them final: a stream goes on after them at a
// byte boundary.
std::string storedBlocks(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); at += 65535) {
    const std::size_t n = std::min<std::size_t>(65535, text.size() - at);
    out += '\0';
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(~n & 0xFF);
    out += static_cast<char>((~n >> 8) & 0xFF);
    out.append(text.substr(at, n));
  }
  return out;
}

std::string resultText(const Status& status) { return status ? "ok" : status.error().text; }

// The same damage at the end of a small entry (inflated whole) and of one larger than the
// bound (read through the window) gives the same text, the one checkZipEntry gives. The large
// entry is the small one's stream after stored blocks of more than 16 MiB.
TEST(EntryChecker, SmallAndLargeEntriesFailAlike) {
  const std::string text = sampleText(2000);
  const std::string data = deflated(text);
  std::string flipped = text;
  flipped.back() ^= 1;
  std::string reservedType = data;
  reservedType[0] = static_cast<char>(0xFF);  // final block of type 11, which is reserved
  // "a" in one final block of fixed codes; its last byte holds only the end code's last bits
  // and padding, all zero, so a reader that takes zeros past the end finds nothing missing.
  const std::string fixedA("\x4B\x04\x00", 3);
  struct Case {
    std::string what;
    std::string stream;  // what follows the filler in the large entry
    std::string text;    // what the stream should inflate to
    std::uint32_t crcXor = 0;
    int sizeDelta = 0;
    std::string result;
  } cases[] = {
      {"sound", data, text, 0, 0, "ok"},
      {"sound, bytes after the stream's end", data + "after", text, 0, 0, "ok"},
      {"sound, fixed codes", fixedA, "a", 0, 0, "ok"},
      {"wrong crc", data, text, 1, 0, "zip: checksum error"},
      {"last byte of the text differs", deflated(flipped), text, 0, 0, "zip: checksum error"},
      {"half cut", data.substr(0, data.size() / 2), text, 0, 0, "zip: corrupt deflate data"},
      {"last byte cut", data.substr(0, data.size() - 1), text, 0, 0, "zip: corrupt deflate data"},
      {"zero last byte cut", fixedA.substr(0, 2), "a", 0, 0, "zip: corrupt deflate data"},
      {"reserved block type", reservedType, text, 0, 0, "zip: corrupt deflate data"},
      {"declared one byte more", data, text, 0, 1, "zip: not a valid zip file"},
      {"declared one byte fewer", data, text, 0, -1, "zip: not a valid zip file"},
      {"declared one byte fewer, fixed codes", fixedA, "a", 0, -1, "zip: not a valid zip file"},
  };
  const std::string fillerText(kWholeCheckLimit + 1000, 'f');
  const std::string filler = storedBlocks(fillerText);
  const std::uint32_t fillerCrc = crc32Update(0, fillerText);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ZipEntry small = entryOf(c.stream, crc32Update(0, c.text) ^ c.crcXor,
                                   c.text.size() + c.sizeDelta);
    const std::string largeData = filler + c.stream;
    const ZipEntry large = entryOf(largeData, crc32Update(fillerCrc, c.text) ^ c.crcXor,
                                   fillerText.size() + c.text.size() + c.sizeDelta);
    EXPECT_EQ(resultText(checkZipEntry(small)), c.result);
    EntryChecker checker;
    EXPECT_EQ(resultText(checker.check(small)), c.result);
    EXPECT_GE(checker.scratchSize(), small.uncompressedSize) << "inflated whole";
    EntryChecker other;
    EXPECT_EQ(resultText(other.check(large)), c.result);
    EXPECT_EQ(other.scratchSize(), 0u) << "read through the window";
  }
}

// The bound is on the declared size: an entry of exactly kWholeCheckLimit bytes is inflated
// whole, one byte more goes through the window; a checker holds one scratch buffer of at most
// the bound, whatever it checked.
TEST(EntryChecker, TheScratchBufferIsBounded) {
  const std::string fixedA("\x4B\x04\x00", 3);
  EntryChecker checker;
  for (std::size_t fill : {std::size_t{1000}, std::size_t{3000}, std::size_t{kWholeCheckLimit - 1},
                           std::size_t{kWholeCheckLimit}, std::size_t{100}}) {
    SCOPED_TRACE(fill);
    const std::string text = std::string(fill, 'f') + "a";
    const std::string data = storedBlocks(std::string_view(text).substr(0, fill)) + fixedA;
    const ZipEntry entry = entryOf(data, crc32Update(0, text), text.size());
    const std::size_t before = checker.scratchSize();
    EXPECT_TRUE(checker.check(entry));
    if (text.size() <= kWholeCheckLimit) {
      EXPECT_GE(checker.scratchSize(), text.size());
    } else {
      EXPECT_EQ(checker.scratchSize(), before);
    }
    EXPECT_LE(checker.scratchSize(), kWholeCheckLimit);
  }
}

// Checked one by one through the window: the reference.
std::optional<EntryCheckFailure> checkInOrder(const std::vector<ZipEntry>& entries,
                                              std::size_t count, std::size_t skip) {
  for (std::size_t i = 0; i < count; ++i) {
    if (i == skip) continue;
    if (auto checked = checkZipEntry(entries[i]); !checked) {
      return EntryCheckFailure{i, checked.error()};
    }
  }
  return std::nullopt;
}

std::string describe(const std::optional<EntryCheckFailure>& failure) {
  if (!failure) return "none";
  return std::to_string(failure->index) + ": " + failure->failure.text;
}

std::string describe(const Result<std::optional<EntryCheckFailure>>& failure) {
  return failure ? describe(*failure) : "not checked: " + failure.error().text;
}

// The entries checked through the reused scratch buffer fail as the window's checks in order
// do: the first failing entry, the skipped one and those past the count left out, on one
// thread and shared among several (where a later entry may well be found failing first). The
// first entry is far larger than the rest, so that the scratch buffer has grown when the
// small ones come.
TEST(CheckZipEntries, ReportTheFirstFailureInOrder) {
  const std::string bigText = sampleText(150000);
  const std::string bigData = deflated(bigText, 1);
  std::vector<std::string> texts, datas;
  for (std::size_t i = 0; i < 40; ++i) {
    texts.push_back(sampleText(10 + i * 37 % 300));
    datas.push_back(deflated(texts.back()));
  }
  const std::string cut = datas[7].substr(0, datas[7].size() / 2);
  enum class Damage { kNone, kCrc, kCut, kMethod, kSize };
  auto make = [&](const std::vector<std::pair<std::size_t, Damage>>& damages) {
    std::vector<ZipEntry> entries;
    entries.push_back(entryOf(bigData, crc32Update(0, bigText), bigText.size()));
    for (std::size_t i = 0; i < texts.size(); ++i) {
      entries.push_back(entryOf(datas[i], crc32Update(0, texts[i]), texts[i].size()));
    }
    entries.push_back(entryOf(texts[3], crc32Update(0, texts[3]), texts[3].size(), 0));
    for (auto [index, damage] : damages) {
      ZipEntry& e = entries[index];
      switch (damage) {
        case Damage::kNone: break;
        case Damage::kCrc: e.crc32 ^= 1; break;
        case Damage::kCut: e.data = bytes(cut); break;
        case Damage::kMethod: e.method = 12; break;
        case Damage::kSize: e.uncompressedSize += 1; break;
      }
    }
    return entries;
  };
  const std::size_t last = texts.size() + 1;
  const std::vector<std::vector<std::pair<std::size_t, Damage>>> configurations = {
      {},
      {{0, Damage::kCrc}},
      {{0, Damage::kCut}, {2, Damage::kMethod}},
      {{0, Damage::kSize}, {1, Damage::kCrc}, {39, Damage::kCut}},
      {{5, Damage::kCut}, {3, Damage::kMethod}},
      {{20, Damage::kCrc}, {21, Damage::kCrc}, {40, Damage::kSize}},
      {{last, Damage::kCrc}},
      {{last, Damage::kSize}, {12, Damage::kMethod}},
      {{40, Damage::kSize}},
      {{1, Damage::kNone}, {33, Damage::kCut}},
  };
  for (std::size_t n = 0; n < configurations.size(); ++n) {
    const std::vector<ZipEntry> entries = make(configurations[n]);
    for (std::size_t count : {entries.size(), std::size_t{6}}) {
      for (std::size_t skip : {entries.size(), std::size_t{0}, std::size_t{3}, last}) {
        const std::string expected = describe(checkInOrder(entries, count, skip));
        for (std::size_t workers : {1, 2, 3, 8}) {
          // The budget may give every thread asked for, or none.
          for (std::size_t places : {workers, std::size_t{1}}) {
            SCOPED_TRACE("configuration " + std::to_string(n) + ", count " + std::to_string(count) + ", skip " +
                         std::to_string(skip) + ", workers " + std::to_string(workers) + " of " +
                         std::to_string(places));
            ThreadBudget budget(places);
            EXPECT_EQ(describe(checkZipEntries(entries, count, skip, budget, workers)), expected);
          }
        }
      }
    }
  }
}

// Threads are started for enough compressed data only: one per kCheckBytesPerThread of the
// entries checked, never more than asked for or than there are entries, and always one.
TEST(CheckZipEntries, ThreadsFollowTheCompressedData) {
  const std::string data(kCheckBytesPerThread / 2, 'x');
  std::vector<ZipEntry> entries(10, entryOf(data, 0, data.size(), 0));
  const std::string largeData(3 * kCheckBytesPerThread, 'y');
  ZipEntry large = entryOf(largeData, 0, largeData.size(), 0);
  struct Case {
    std::size_t count, skip, maxWorkers, expected;
  };
  for (const Case& c : std::vector<Case>{
           {0, 10, 8, 1},    // nothing to check
           {1, 10, 8, 1},    // half a thread's worth
           {2, 10, 8, 1},    // one thread's worth
           {2, 0, 8, 1},     // the skipped entry doesn't count
           {6, 10, 8, 3},
           {10, 10, 8, 5},
           {10, 10, 2, 2},   // at most as asked
           {10, 10, 0, 1},
           {10, 3, 16, 4},
           {40, 10, 16, 5},  // the count is bounded by the entries
       }) {
    SCOPED_TRACE(std::to_string(c.count) + " " + std::to_string(c.skip) + " " + std::to_string(c.maxWorkers));
    EXPECT_EQ(entryCheckWorkers(entries, c.count, c.skip, c.maxWorkers), c.expected);
  }
  // One large entry is worth several threads' data but is one entry.
  EXPECT_EQ(entryCheckWorkers(std::span(&large, 1), 1, 1, 8), 1u);
  // Deflated entries that each need a whole-check buffer of a fifth of the scratch budget get
  // no more threads than can each hold one; smaller ones don't bound the count.
  std::vector<ZipEntry> wide(20, entryOf(largeData, 0, largeData.size(), 0));
  for (ZipEntry& e : wide) {
    e.method = 8;
    e.uncompressedSize = kCheckScratchBudget / 5;
  }
  EXPECT_EQ(entryCheckWorkers(wide, wide.size(), wide.size(), 16), 5u);
  for (ZipEntry& e : wide) e.uncompressedSize = kMinWholeCheckLimit;
  EXPECT_EQ(entryCheckWorkers(wide, wide.size(), wide.size(), 16), 16u);
}

}  // namespace

}  // namespace xs
