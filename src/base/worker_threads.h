#pragma once
// Work shared among threads: how many cores the process may use, and a group of threads that
// each run the same body and are joined before the group goes. A body that runs out of memory
// ends its thread with the failure kOutOfMemory, reported by join, instead of ending the
// process.

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/failure.h"

namespace xs {

// The number of cores the process may run on (its affinity mask, not the machine's count),
// at least 1.
[[nodiscard]] std::size_t usableCores();

// The workers a task may use: requested where given (> 0), else the usable cores.
[[nodiscard]] inline std::size_t workersFor(std::size_t requested) {
  return requested > 0 ? requested : usableCores();
}

class WorkerThreads {
 public:
  // A thread body: its number, from 0.
  using Body = std::function<void(std::size_t)>;

  WorkerThreads() = default;
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;
  ~WorkerThreads();

  // Starts count threads running body(0) .. body(count - 1). Where a thread can't be started,
  // those started are joined and the failure is "cannot start a thread: REASON".
  [[nodiscard]] Status start(std::size_t count, Body body);

  // Waits for every thread; the first failure of a body (out of memory), if any.
  [[nodiscard]] Status join();

  [[nodiscard]] bool running() const { return !threads_.empty(); }

 private:
  void run(std::size_t index);

  Body body_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::optional<Failure> failure_;
};

}  // namespace xs
