#include "base/worker_threads.h"

#include <sched.h>

#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace xs {

std::size_t usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<std::size_t>(count) : 1;
}

WorkerThreads::~WorkerThreads() { (void)join(); }

void WorkerThreads::run(std::size_t index) {
  try {
    body_(index);
  } catch (const std::bad_alloc&) {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = Failure{kOutOfMemory};
  } catch (const std::length_error&) {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = Failure{kOutOfMemory};
  }
}

Status WorkerThreads::start(std::size_t count, Body body) {
  body_ = std::move(body);
  try {
    threads_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) threads_.emplace_back(&WorkerThreads::run, this, i);
  } catch (const std::system_error& error) {
    (void)join();
    return fail("cannot start a thread: " + error.code().message());
  }
  return {};
}

Status WorkerThreads::join() {
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
  std::lock_guard lock(mutex_);
  if (failure_) return std::unexpected(*failure_);
  return {};
}

}  // namespace xs
