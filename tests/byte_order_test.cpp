/*
 * Checks the little-endian reader and writer against bytes laid out by hand, then against each
 * other. A ByteReader moves a cursor over bytes it doesn't own, and its first short read makes it
 * fail for good, so a caller can read several fields and ask ok() once at the end. A ByteWriter
 * appends to the caller's string, and its calls chain. loadLe has no cursor or failure state: it
 * takes a pointer and a width from 0 to 8.
 */
#include "base/byte_order.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace xs {

namespace {

using Bytes = std::vector<unsigned char>;

TEST(ByteReader, ReadsFieldsInOrderLittleEndian) {
  // Every byte differs, so a wrong order or offset shows in the value: bytes 02 03 must give
  // 0x0302. The four reads take 1 + 2 + 4 + 8 = 15 bytes and leave one.
  const Bytes data = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                      0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10};
  ByteReader in(data);
  EXPECT_EQ(in.get8(), 0x01u);
  EXPECT_EQ(in.get16(), 0x0302u);
  EXPECT_EQ(in.get32(), 0x07060504u);
  EXPECT_EQ(in.get64(), 0x0f0e0d0c0b0a0908u);
  EXPECT_TRUE(in.ok());
  EXPECT_EQ(in.position(), 15u);
  EXPECT_EQ(in.remaining(), 1u);
  auto last = in.getBytes(1);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last.data(), data.data() + 15) << "a view into the input, not a copy";
  EXPECT_EQ(in.remaining(), 0u);
  EXPECT_TRUE(in.ok());
}

// High bits set in every byte: a reader that widens through a signed char would fill the
// upper bits with ones or lose the top byte.
TEST(ByteReader, HighBytesKeepTheirValue) {
  const Bytes data = {0x80, 0xff, 0xfe, 0x81, 0x90, 0xa0, 0xb0, 0xc0};
  struct Case {
    const char* what;
    std::function<std::uint64_t(ByteReader&)> read;
    std::uint64_t expected;
  } cases[] = {
      {"get8", [](ByteReader& r) { return r.get8(); }, 0x80},
      {"get16", [](ByteReader& r) { return r.get16(); }, 0xff80},
      {"get32", [](ByteReader& r) { return r.get32(); }, 0x81feff80},
      {"get64", [](ByteReader& r) { return r.get64(); }, 0xc0b0a09081feff80},
  };
  // Each case gets a fresh reader, so every width starts at the byte 0x80; get16, for one, gives
  // 0x80 + (0xff << 8) = 0xff80.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ByteReader in(data);
    EXPECT_EQ(c.read(in), c.expected);
    EXPECT_TRUE(in.ok());
  }
}

// Each kind of read one byte short fails, yields zero, and the failure sticks: a read that
// would fit afterwards yields zero too.
TEST(ByteReader, AReadPastTheEndFailsAndTheFailureSticks) {
  // The reads all return a number so that they fit one table: getBytes gives the size of its view,
  // where 0 means empty, and skip, which yields nothing, a constant 0. The last case asks for the
  // largest count a size_t can hold.
  struct Case {
    const char* what;
    std::size_t size;  // bytes available
    std::function<std::uint64_t(ByteReader&)> read;
  } cases[] = {
      {"get8 on nothing", 0, [](ByteReader& r) { return r.get8(); }},
      {"get16 on 1 byte", 1, [](ByteReader& r) { return r.get16(); }},
      {"get32 on 3 bytes", 3, [](ByteReader& r) { return r.get32(); }},
      {"get64 on 7 bytes", 7, [](ByteReader& r) { return r.get64(); }},
      {"getBytes(5) on 4 bytes", 4, [](ByteReader& r) { return r.getBytes(5).size(); }},
      {"skip(5) on 4 bytes", 4, [](ByteReader& r) { r.skip(5); return std::uint64_t{0}; }},
      {"getBytes of a huge count", 4,
       [](ByteReader& r) { return r.getBytes(~std::size_t{0}).size(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The filler isn't zero, so a zero result can't have come from the data.
    const Bytes data(c.size, 0xAB);
    ByteReader in(data);
    EXPECT_EQ(c.read(in), 0u);
    EXPECT_FALSE(in.ok());
    // With no bytes at all a further get8 would fail by itself and prove nothing about the earlier
    // failure.
    if (c.size > 0) {
      EXPECT_EQ(in.get8(), 0u) << "a failed cursor reads nothing more";
      EXPECT_FALSE(in.ok());
    }
  }
}

// The boundary from the other side: skip(4) and get32 use up exactly 8 bytes, and a count equal to
// what remains must pass, zero included.
TEST(ByteReader, ExactFitsSucceed) {
  const Bytes data(8, 0x11);
  ByteReader in(data);
  EXPECT_TRUE(in.getBytes(0).empty());
  in.skip(4);
  EXPECT_EQ(in.get32(), 0x11111111u);
  EXPECT_TRUE(in.ok());
  EXPECT_EQ(in.remaining(), 0u);
  EXPECT_TRUE(in.getBytes(0).empty());
  EXPECT_TRUE(in.ok()) << "taking nothing at the end is no failure";
}

// The same values that the first reader test takes from bytes 01 to 0f. The text already in the
// string must stay in front, since the writer appends.
TEST(ByteWriter, WritesFieldsInOrderLittleEndian) {
  std::string out = "head";
  ByteWriter(out).put8(0x01).put16(0x0302).put32(0x07060504).put64(0x0f0e0d0c0b0a0908).putBytes("xy");
  EXPECT_EQ(out, std::string("head\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"
                             "xy"));
}

// What the writer writes the reader reads back, at each width and at the edges of each.
TEST(ByteWriter, TheReaderReadsBackWhatTheWriterWrote) {
  // Values on both sides of each width's sign bit and maximum. The narrower fields take the low
  // bits only: 0x100 is written as 0x00 by put8 and as 0x0100 by put16.
  const std::uint64_t values[] = {0, 1, 0x7f, 0x80, 0xff, 0x100, 0x7fff, 0x8000, 0xffff,
                                  0x80000000, 0xffffffff, 0x100000000, 0x0123456789abcdef,
                                  0x8000000000000000, 0xffffffffffffffff};
  for (std::uint64_t value : values) {
    SCOPED_TRACE(value);
    std::string out;
    ByteWriter(out)
        .put8(static_cast<std::uint8_t>(value))
        .put16(static_cast<std::uint16_t>(value))
        .put32(static_cast<std::uint32_t>(value))
        .put64(value);
    ASSERT_EQ(out.size(), 1u + 2 + 4 + 8);
    // The reader looks straight into out, so the string must stay alive and unchanged while it is
    // read.
    ByteReader in({reinterpret_cast<const unsigned char*>(out.data()), out.size()});
    EXPECT_EQ(in.get8(), static_cast<std::uint8_t>(value));
    EXPECT_EQ(in.get16(), static_cast<std::uint16_t>(value));
    EXPECT_EQ(in.get32(), static_cast<std::uint32_t>(value));
    EXPECT_EQ(in.get64(), value);
    EXPECT_TRUE(in.ok());
    EXPECT_EQ(in.remaining(), 0u);
  }
}

TEST(LoadLe, ReadsEachWidth) {
  const unsigned char data[] = {0xef, 0xcd, 0xab, 0x89, 0x67, 0x45, 0x23, 0x81};
  // Indexed by width: 0 reads nothing and gives 0, and 3 gives 0xef + (0xcd << 8) + (0xab << 16) =
  // 0xabcdef. The last byte, 0x81, has its top bit set to test the full width.
  const std::uint64_t expected[] = {0,          0xef,           0xcdef,           0xabcdef,
                                    0x89abcdef, 0x6789abcdef,   0x456789abcdef,   0x23456789abcdef,
                                    0x8123456789abcdef};
  for (std::size_t width = 0; width <= 8; ++width) {
    SCOPED_TRACE(width);
    EXPECT_EQ(loadLe(data, width), expected[width]);
  }
}

}  // namespace

}  // namespace xs
