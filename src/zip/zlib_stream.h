#pragma once
// zlib's stream, owned: one z_stream for either direction, started with the Deflate level and
// window the package's entries use, and ended when the owner goes.

#include <zlib.h>

#include <cstddef>
#include <span>
#include <string_view>

namespace xs {

// The Deflate level of every entry the tool compresses.
inline constexpr int kDeflateLevel = 6;
// Raw Deflate, without zlib's header, through zlib's largest window (2^15 bytes): the form of
// a zip entry's data.
inline constexpr int kRawDeflateWindowBits = -MAX_WBITS;
// zlib's default memory level for the compressor.
inline constexpr int kDeflateMemoryLevel = 8;
// The most input or output handed to zlib in one call: its counts (avail_in, avail_out) are
// 32 bits wide, so longer buffers go in parts.
inline constexpr std::size_t kMaxZlibChunk = std::size_t{1} << 30;

// A z_stream for compressing or decompressing raw Deflate. zlib's state points back at the
// z_stream, so the owner neither copies nor moves it.
class ZlibStream {
 public:
  enum class Direction { kDeflate, kInflate };

  explicit ZlibStream(Direction direction) : direction_(direction) {}
  ZlibStream(const ZlibStream&) = delete;
  ZlibStream& operator=(const ZlibStream&) = delete;
  ~ZlibStream() {
    if (!started_) return;
    if (direction_ == Direction::kDeflate) {
      deflateEnd(&z);
    } else {
      inflateEnd(&z);
    }
  }

  // Starts the stream (a compressor at level); false where zlib refuses: out of memory, or a
  // level it doesn't know. A stream is started once.
  [[nodiscard]] bool start(int level = kDeflateLevel) {
    if (started_) return false;
    const int status = direction_ == Direction::kDeflate
                           ? deflateInit2(&z, level, Z_DEFLATED, kRawDeflateWindowBits,
                                          kDeflateMemoryLevel, Z_DEFAULT_STRATEGY)
                           : inflateInit2(&z, kRawDeflateWindowBits);
    started_ = status == Z_OK;
    return started_;
  }

  // Starts a compressor at level with a window of 2^windowBits bytes (9 to 15) and zlib's
  // memory level (1 to 9, which sizes its hash table and block buffer), for a text so small
  // that the defaults' tables would cost more than compressing it.
  [[nodiscard]] bool startSized(int level, int windowBits, int memoryLevel) {
    if (started_ || direction_ != Direction::kDeflate) return false;
    started_ = deflateInit2(&z, level, Z_DEFLATED, -windowBits, memoryLevel, Z_DEFAULT_STRATEGY) == Z_OK;
    return started_;
  }

  // Compresses input (in parts that zlib's 32-bit counts hold) and ends it with flush after
  // the last part: Z_NO_FLUSH to go on later, Z_SYNC_FLUSH to end a block on a byte boundary,
  // Z_FINISH to end the stream. Each output piece made in buffer goes to sink as it is made.
  // The one compression pump of the layer; false where zlib refuses (a stream not started as
  // a compressor, or ended already) or the sink does.
  template <class Sink>
  [[nodiscard]] bool compress(std::string_view input, int flush, std::span<unsigned char> buffer,
                              const Sink& sink) {
    do {
      const std::size_t part = input.size() < kMaxZlibChunk ? input.size() : kMaxZlibChunk;
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
      z.avail_in = static_cast<uInt>(part);
      input.remove_prefix(part);
      const int mode = input.empty() ? flush : Z_NO_FLUSH;
      int status;
      do {
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(buffer.size());
        status = deflate(&z, mode);
        if (status == Z_STREAM_ERROR) return false;
        const std::size_t made = buffer.size() - z.avail_out;
        if (made > 0 && !sink(std::span<const unsigned char>(buffer.data(), made))) return false;
      } while (z.avail_out == 0 || (mode == Z_FINISH && status != Z_STREAM_END));
      if (z.avail_in != 0) return false;
    } while (!input.empty());
    return true;
  }

  z_stream z{};

 private:
  Direction direction_;
  bool started_ = false;
};

}  // namespace xs
