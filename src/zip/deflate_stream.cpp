/*
 * Compresses text handed over piece by piece into one Deflate stream and passes the output to a
 * sink as it is produced. A writer comes from open, takes any number of write calls, and needs one
 * finish to end the stream. All of them work on one heap-held State, whose zlib stream carries
 * over from call to call.
 */
#include "zip/deflate_stream.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "zip/zip_failures.h"
#include "zip/zlib_stream.h"

namespace xs {

namespace {

// Compressed output is handed to the sink in pieces of this size.
constexpr std::size_t kOutputPiece = std::size_t{256} << 10;

}  // namespace

struct DeflateWriter::State {
  explicit State(Sink s) : sink(std::move(s)), output(new unsigned char[kOutputPiece]) {}
  Sink sink;
  ZlibStream zlib{ZlibStream::Direction::kDeflate};
  bool finished = false;
  std::unique_ptr<unsigned char[]> output;  // uninitialised: only written pages are touched

  std::optional<Failure> sinkFailure;  // what the sink said, where it refused

  Status compress(std::string_view input, int flush) {
    // Returning false reports the refusal to the compressor; the sink's own failure is kept aside
    // so the caller gets that one instead of the general compression failure.
    auto send = [&](std::span<const unsigned char> piece) {
      auto sent = sink(piece);
      if (!sent) sinkFailure = std::move(sent.error());
      return sent.has_value();
    };
    if (zlib.compress(input, flush, std::span<unsigned char>(output.get(), kOutputPiece), send)) return {};
    if (sinkFailure) return std::unexpected(std::move(*sinkFailure));
    return fail(zip_failures::kCompressionFailed);
  }
};

// Chains over pieces: start with 0 and pass each result in with the next piece.
std::uint32_t crc32Update(std::uint32_t crc, std::string_view bytes) {
  return libdeflate_crc32(crc, bytes.data(), bytes.size());
}

DeflateWriter::DeflateWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
// A moved-from writer holds no State, so it must not be written to or finished.
DeflateWriter::DeflateWriter(DeflateWriter&&) noexcept = default;
DeflateWriter& DeflateWriter::operator=(DeflateWriter&&) noexcept = default;
DeflateWriter::~DeflateWriter() = default;

Result<DeflateWriter> DeflateWriter::open(Sink sink, int level) {
  auto state = std::make_unique<State>(std::move(sink));
  if (!state->zlib.start(level)) return fail(zip_failures::kInvalidLevel);
  return DeflateWriter(std::move(state));
}

Status DeflateWriter::write(std::string_view piece) {
  State& s = *state_;
  if (s.finished) return fail(zip_failures::kCompressionFailed);
  // With no input and no flush, zlib can make no progress, which it reports as Z_BUF_ERROR.
  if (piece.empty()) return {};
  return s.compress(piece, Z_NO_FLUSH);
}

Status DeflateWriter::finish() {
  State& s = *state_;
  if (s.finished) return fail(zip_failures::kCompressionFailed);
  // Set before compressing, so even a failed finish cannot be repeated or followed by a write.
  s.finished = true;
  return s.compress({}, Z_FINISH);
}

}  // namespace xs
