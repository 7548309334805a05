#pragma once
// Errors are values: every operation returns its result or a Failure holding one line of
// text. Only the tool's main prints.

#include <expected>
#include <string>
#include <utility>

namespace xs {

struct Failure {
  std::string text;
};

template <class T>
using Result = std::expected<T, Failure>;

// The result of an operation that yields nothing but success or a failure.
using Status = std::expected<void, Failure>;

[[nodiscard]] inline std::unexpected<Failure> fail(std::string text) {
  return std::unexpected<Failure>(Failure{std::move(text)});
}

// Running out of memory reads the same whichever layer finds it (a library refusing its
// state, or an allocation unwinding to the tool's main or to the end of a worker thread).
inline constexpr char kOutOfMemory[] = "out of memory";

}  // namespace xs
