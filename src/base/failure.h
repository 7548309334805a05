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

// The failure of a run that runs out of memory where no step names it otherwise: an allocation
// that throws ends the run (or the thread) with it.
inline constexpr char kOutOfMemoryFailure[] = "out of memory";

template <class T>
using Result = std::expected<T, Failure>;

// The result of an operation that yields nothing but success or a failure.
using Status = std::expected<void, Failure>;

[[nodiscard]] inline std::unexpected<Failure> fail(std::string text) {
  return std::unexpected<Failure>(Failure{std::move(text)});
}

}  // namespace xs
