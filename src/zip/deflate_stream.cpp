#include "zip/deflate_stream.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <memory>

#include "zip/zlib_stream.h"
#include "zip/zip_failures.h"

namespace xs {

namespace {

// Compressed output is handed to the sink in pieces of this size.
constexpr std::size_t kOutputPiece = std::size_t{256} << 10;

}  // namespace

struct DeflateWriter::State {
  explicit State(Sink s) : sink(std::move(s)), output(new unsigned char[kOutputPiece]) {}
  Sink sink;
  ZlibStream zlib{ZlibStream::Direction::kDeflate};
  z_stream& stream = zlib.z;
  bool finished = false;
  std::unique_ptr<unsigned char[]> output;  // uninitialised: only written pages are touched

  Status run(int flush) {
    while (true) {
      stream.next_out = output.get();
      stream.avail_out = static_cast<uInt>(kOutputPiece);
      const int result = deflate(&stream, flush);
      if (result == Z_STREAM_ERROR) return fail(zip_failures::kCompressionFailed);
      const std::size_t made = kOutputPiece - stream.avail_out;
      if (made > 0) {
        if (auto sent = sink(std::span<const unsigned char>(output.get(), made)); !sent) {
          return sent;
        }
      }
      if (flush == Z_FINISH ? result == Z_STREAM_END : stream.avail_out != 0) return {};
    }
  }
};

std::uint32_t crc32Update(std::uint32_t crc, std::string_view bytes) {
  return libdeflate_crc32(crc, bytes.data(), bytes.size());
}

DeflateWriter::DeflateWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
DeflateWriter::DeflateWriter(DeflateWriter&&) noexcept = default;
DeflateWriter& DeflateWriter::operator=(DeflateWriter&&) noexcept = default;
DeflateWriter::~DeflateWriter() = default;

Result<DeflateWriter> DeflateWriter::open(Sink sink, int level) {
  auto state = std::make_unique<State>(std::move(sink));
  if (!state->zlib.start(level)) return fail("zip: invalid compression level");
  return DeflateWriter(std::move(state));
}

Status DeflateWriter::write(std::string_view piece) {
  State& s = *state_;
  if (s.finished) return fail(zip_failures::kCompressionFailed);
  while (!piece.empty()) {
    const std::size_t chunk = std::min(piece.size(), kMaxZlibChunk);
    s.stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    s.stream.avail_in = static_cast<uInt>(chunk);
    if (auto ran = s.run(Z_NO_FLUSH); !ran) return ran;
    piece.remove_prefix(chunk);
  }
  return {};
}

Status DeflateWriter::finish() {
  State& s = *state_;
  if (s.finished) return fail(zip_failures::kCompressionFailed);
  s.finished = true;
  s.stream.next_in = nullptr;
  s.stream.avail_in = 0;
  return s.run(Z_FINISH);
}

}  // namespace xs
