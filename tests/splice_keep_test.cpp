#include "zip/splice_keep.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace xs {

namespace {

// Block starts at the given output offsets, each byte aligned unless its bit offset says
// otherwise.
std::vector<DeflateBlockStart> keepBlocks(std::initializer_list<std::pair<std::uint64_t, std::uint64_t>> starts) {
  std::vector<DeflateBlockStart> out;
  for (auto [bit, output] : starts) out.push_back({bit, output, false});
  return out;
}

// The two rules by index: the first start a window past a change, and the last start a
// window before a given one (equal output offsets: the last of them).
TEST(SpliceKeep, TheRulesPickTheseBlockStarts) {
  constexpr std::uint64_t w = kDeflateWindow;
  const auto blocks = keepBlocks({{0, 0}, {80, 100}, {160, w + 100}, {240, w + 100}, {320, 2 * w + 100},
                                  {400, 2 * w + 101}, {480, 5 * w}});
  struct Past {
    std::uint64_t changedEnd;
    std::size_t expected;
  };
  for (const Past& c : {Past{0, 2}, Past{99, 2}, Past{100, 2}, Past{101, 4}, Past{w + 100, 4}, Past{w + 102, 6},
                        Past{4 * w, 6}, Past{4 * w + 1, 7}}) {
    SCOPED_TRACE(c.changedEnd);
    EXPECT_EQ(firstStartPast(blocks, c.changedEnd), c.expected);
  }
  struct Before {
    std::size_t q;
    std::optional<std::size_t> expected;
  };
  for (const Before& c : {Before{0, std::nullopt}, Before{1, std::nullopt}, Before{2, 1}, Before{3, 1}, Before{4, 3},
                          Before{5, 3}, Before{6, 5}}) {
    SCOPED_TRACE(c.q);
    EXPECT_EQ(lastStartAWindowBefore(blocks, c.q), c.expected);
  }
}

TEST(SpliceKeep, TheHeadEndsAtTheFirstAlignedBlockStartAWindowPastTheChange) {
  // Output offsets 30000 (aligned, too near), 40000 (not aligned), 50000 and 60000 (aligned).
  const auto blocks = keepBlocks({{0, 0}, {800, 30000}, {8001, 40000}, {16000, 50000}, {24000, 60000}});
  struct Case {
    std::uint64_t changedEnd, held;
    std::optional<std::uint64_t> end;
  } cases[] = {
      {100, 45000, std::nullopt},  // only the unaligned start is held
      {100, 49999, std::nullopt},
      {100, 50000, 50000},
      {100, 1000000, 50000},
      {17232, 1000000, 50000},  // 50000 lies exactly a window past the change
      {17233, 1000000, 60000},
      {17233, 55000, std::nullopt},
      {30000, 1000000, std::nullopt},  // no block start far enough
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("changed end " + std::to_string(c.changedEnd) + ", held " + std::to_string(c.held));
    EXPECT_EQ(spliceHeadEnd(blocks, c.changedEnd, c.held), c.end);
  }
  EXPECT_EQ(spliceHeadEnd({}, 0, 1000000), std::nullopt);
}

TEST(SpliceKeep, TheTailReachesAWindowBeforeTheBlockStartAWindowBeforeTheLimit) {
  const auto blocks = keepBlocks({{0, 0}, {100, 10000}, {200, 40000}, {300, 72768}, {400, 100000}, {500, 140000}});
  struct Case {
    std::uint64_t limit, start;
  } cases[] = {
      {5000, 0},      // the last start at or before the limit is the first one
      {72767, 0},     // 40000: no start a window before it but the first
      {72768, 7232},  // 72768: 40000 lies exactly a window before it; 40000 - 32768
      {99999, 7232},
      {100000, 7232},  // 100000: the last start at least a window before is still 40000
      {140000, 67232},  // 140000: 100000 - 32768
      {1000000, 67232},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit));
    EXPECT_EQ(spliceTailStart(blocks, c.limit), c.start);
  }
  EXPECT_EQ(spliceTailStart({}, 1000000), 0u);
  // A rejoin start within the first window keeps the whole text.
  EXPECT_EQ(spliceTailStart(keepBlocks({{0, 0}, {100, 30000}, {200, 62768}}), 62768), 0u);
}

}  // namespace

}  // namespace xs
