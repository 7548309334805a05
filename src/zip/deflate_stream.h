#pragma once
// Compressing a text that arrives in pieces into raw Deflate data handed to a sink in pieces,
// so that nothing of the text's size is held.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "base/failure.h"

namespace xs {

// The CRC-32 of bytes following bytes whose CRC-32 was crc (0 to begin).
[[nodiscard]] std::uint32_t crc32Update(std::uint32_t crc, std::string_view bytes);

class DeflateWriter {
 public:
  using Sink = std::function<Status(std::span<const unsigned char>)>;

  // level: the zlib compression level (1 to 9).
  [[nodiscard]] static Result<DeflateWriter> open(Sink sink, int level);
  DeflateWriter(DeflateWriter&&) noexcept;
  DeflateWriter& operator=(DeflateWriter&&) noexcept;
  ~DeflateWriter();

  // Compresses the next piece of the text.
  [[nodiscard]] Status write(std::string_view piece);
  // Ends the stream; nothing may be written after it.
  [[nodiscard]] Status finish();

 private:
  struct State;
  explicit DeflateWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace xs
