/*
 * Checks buffers and the byte vector on both sides of kHugePageBufferMinimum, the size from which
 * storage must start on a huge page boundary. The allocation tests look at addresses, usable bytes
 * and the refusal of impossible sizes. The vector tests grow across the threshold and compare
 * contents with text kept in a std::string.
 */
#include "base/huge_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "base/byte_buffer.h"

namespace xs {

namespace {

constexpr std::size_t kHugePageSize = std::size_t{2} << 20;

// Fills every byte with a pattern of its offset and reads it back.
bool holdsItsWholeSize(unsigned char* data, std::size_t size) {
  // The cast keeps the low eight bits, so offset 37 stores 259 - 256 = 3, and the pattern repeats
  // every 256 bytes.
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<unsigned char>(i * 7);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] != static_cast<unsigned char>(i * 7)) return false;
  }
  return true;
}

TEST(AllocateBuffer, LargeBuffersStartOnAHugePageSmallOnesAreOperatorNews) {
  const struct {
    std::size_t size;
    bool onHugePage;
  } cases[] = {
      {0, false},
      {1, false},
      {kHugePageBufferMinimum - 1, false},
      {kHugePageBufferMinimum, true},
      {kHugePageSize, true},
      {3 * kHugePageSize + 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size));
    Buffer buffer = makeBuffer(c.size);
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(holdsItsWholeSize(buffer.get(), c.size));
    // A small buffer's address is left unchecked, since it may fall on the boundary by chance.
    if (c.onHugePage) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.get()) % kHugePageSize, 0u);
    }
  }
}

TEST(AllocateBuffer, ASizeNoMappingCanHoldGivesNone) {
  // Rounding SIZE_MAX up to a huge page would wrap around; the next size rounds up without
  // wrapping but is still too large to map.
  EXPECT_EQ(allocateBuffer(SIZE_MAX), nullptr);
  EXPECT_EQ(allocateBuffer(SIZE_MAX - kHugePageSize), nullptr);
}

// The vector's own operations keep their meaning: values written by insert, assign and
// copies stay, across growth from small storage to huge pages and back.
TEST(ByteBuffer, KeepsWhatWasWrittenAcrossGrowthAndCopies) {
  const std::string text = "the bytes written first";
  ByteBuffer bytes(text.begin(), text.end());
  bytes.resize(kHugePageBufferMinimum + 10);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes.data()) % kHugePageSize, 0u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + text.size()), text);
  // Gives the grown part known values, so the comparisons below do not depend on what resize
  // leaves there.
  std::memset(bytes.data() + text.size(), 'x', bytes.size() - text.size());
  bytes.insert(bytes.end(), text.begin(), text.end());
  ByteBuffer copy = bytes;
  EXPECT_EQ(copy, bytes);
  copy.resize(text.size());
  copy.shrink_to_fit();
  EXPECT_EQ(std::string(copy.begin(), copy.end()), text);
  EXPECT_EQ(std::string(bytes.end() - text.size(), bytes.end()), text);
  EXPECT_EQ(bytes[kHugePageBufferMinimum], 'x');
  ByteBuffer filled(5, 0xAB);
  EXPECT_EQ(filled, ByteBuffer({0xAB, 0xAB, 0xAB, 0xAB, 0xAB}));
}

// appendBytes adds the bytes after the ones there, growing from small storage to huge pages.
TEST(ByteBuffer, AppendBytesAddsAfterWhatIsThere) {
  std::string expected;
  ByteBuffer bytes;
  appendBytes(bytes, {});
  EXPECT_TRUE(bytes.empty());
  // The total goes from 3 to kHugePageBufferMinimum + 1, just past the threshold, then grows by a
  // whole huge page.
  for (std::size_t piece : {std::size_t{3}, kHugePageBufferMinimum - 2, kHugePageSize}) {
    std::string text(piece, '\0');
    // The alphabet runs on across pieces: the second starts at 'd', as 3 bytes came before it.
    for (std::size_t i = 0; i < piece; ++i) text[i] = static_cast<char>('a' + (i + expected.size()) % 26);
    appendBytes(bytes, std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
    expected += text;
    ASSERT_EQ(bytes.size(), expected.size());
    EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == expected);
  }
}

}  // namespace

}  // namespace xs
