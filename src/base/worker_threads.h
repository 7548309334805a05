#pragma once
// Work shared among threads: how many cores the process may use, the budget of threads a run
// may have busy at once, and a group of threads that each run the same body and are joined
// before the group goes. Threads only make a run faster: where one can't be started (a limit
// on processes, no memory for its stack), the group has fewer, down to none, and the work is
// done by those that run, the caller's own thread last of all. A body that runs out of memory
// ends its thread with the failure kOutOfMemory, reported by join, instead of ending the
// process.

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include <pthread.h>

#include "base/failure.h"

namespace xs {

// The number of cores the process may run on (its affinity mask, not the machine's count),
// at least 1.
[[nodiscard]] std::size_t usableCores();

// The threads a run may have busy at once, the thread that made the budget among them. Every
// thread started for the run takes a place first and gives it back when its work ends, so at
// most limit() threads work at once, whoever starts them.
class ThreadBudget {
 public:
  // limit: the most threads at once (0: as many as the usable cores).
  explicit ThreadBudget(std::size_t limit = 0);
  ThreadBudget(const ThreadBudget&) = delete;
  ThreadBudget& operator=(const ThreadBudget&) = delete;

  [[nodiscard]] std::size_t limit() const { return limit_; }
  // The places free now for threads beside the caller's.
  [[nodiscard]] std::size_t available() const { return free_.load(std::memory_order_relaxed); }

  // Takes up to wanted places; returns how many were taken.
  [[nodiscard]] std::size_t take(std::size_t wanted);
  void giveBack(std::size_t count);

 private:
  const std::size_t limit_;
  std::atomic<std::size_t> free_;
};

class WorkerThreads {
 public:
  // A thread body: its number, from 0.
  using Body = std::function<void(std::size_t)>;

  WorkerThreads() = default;
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;
  ~WorkerThreads();

  // The stack of each thread: the bodies inflate and compare, with no deep calls, and a small
  // stack leaves the address space to the work where it is limited.
  static constexpr std::size_t kStackSize = std::size_t{1} << 20;

  // Starts up to count threads running body(0), body(1), ..., each on a place taken from the
  // budget and given back when its body ends; returns how many were started: fewer where the
  // budget has fewer places free or a thread can't be started, down to 0. Once per group.
  std::size_t start(ThreadBudget& budget, std::size_t count, Body body);

  // Waits for every thread; the first failure of a body (out of memory), if any.
  [[nodiscard]] Status join();

  [[nodiscard]] bool running() const { return !threads_.empty(); }

 private:
  struct Launch {
    WorkerThreads* group;
    std::size_t index;
  };
  static void* enter(void* launch);
  void run(std::size_t index);

  Body body_;
  ThreadBudget* budget_ = nullptr;
  std::vector<Launch> launches_;
  std::vector<pthread_t> threads_;
  std::mutex mutex_;
  std::optional<Failure> failure_;
};

}  // namespace xs
