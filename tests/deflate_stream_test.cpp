#include "zip/deflate_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/deflate_samples.h"
#include "zip/zip_failures.h"

namespace xs {

namespace {

// The text compressed in pieces of the given sizes (the rest in one), through the writer.
std::string compressedInPieces(const std::string& text, const std::vector<std::size_t>& sizes) {
  std::string out;
  auto writer = DeflateWriter::open(
      [&](std::span<const unsigned char> piece) -> Status {
        out.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        return {};
      },
      6);
  EXPECT_TRUE(writer);
  std::size_t at = 0;
  for (std::size_t size : sizes) {
    EXPECT_TRUE(writer->write(std::string_view(text).substr(at, size)));
    at += size;
  }
  EXPECT_TRUE(writer->write(std::string_view(text).substr(at)));
  EXPECT_TRUE(writer->finish());
  return out;
}

// However the text is cut, and however much output each piece makes (more than one output
// piece of 256 KiB included), the stream inflates to the text.
TEST(DeflateWriter, ThePiecesMakeOneStream) {
  const std::string text = xmlLikeText(3 << 20);
  for (const std::vector<std::size_t>& sizes : std::vector<std::vector<std::size_t>>{
           {}, {0, 0, 1}, {1, 7, 65536, 0, 100000}, {text.size()}}) {
    SCOPED_TRACE(sizes.size());
    const std::string stream = compressedInPieces(text, sizes);
    EXPECT_TRUE(libdeflateInflate(std::span(reinterpret_cast<const unsigned char*>(stream.data()), stream.size()),
                                  text.size()) == text);
  }
  EXPECT_FALSE(compressedInPieces("", {}).empty());  // an empty text still ends its stream
}

// What the sink refuses with is what the writer reports, at the write or at the finish that
// made the output; after the end the writer refuses more.
TEST(DeflateWriter, TheSinksFailureIsReported) {
  const std::string text = xmlLikeText(3 << 20);
  int made = 0;
  auto count = DeflateWriter::open([&](std::span<const unsigned char>) -> Status { ++made; return {}; }, 6);
  ASSERT_TRUE(count && count->write(text) && count->finish());
  ASSERT_GE(made, 2);  // the first output pieces come at the write, the last at the finish
  for (int refuseAt = 1; refuseAt <= made; ++refuseAt) {
    SCOPED_TRACE(refuseAt);
    int calls = 0;
    auto writer = DeflateWriter::open(
        [&](std::span<const unsigned char>) -> Status {
          if (++calls == refuseAt) return fail("sink full");
          return {};
        },
        6);
    ASSERT_TRUE(writer);
    Status written = writer->write(text);
    if (written) written = writer->finish();
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text, "sink full");
  }
  auto writer = DeflateWriter::open([](std::span<const unsigned char>) -> Status { return {}; }, 6);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->finish());
  auto again = writer->write("more");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text, zip_failures::kCompressionFailed);
}

}  // namespace

}  // namespace xs
