/*
 * Places in an atomic counter limit the threads: start takes them, creates the threads and hands
 * back those it could not fill, while each thread returns its own when its body ends. join waits
 * for the threads, then reports the first failure stored under the mutex. The destructor joins
 * too, so no thread outlives the group it points into.
 */
#include "base/worker_threads.h"

#include <sched.h>

#include <climits>
#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

namespace xs {

std::size_t usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<std::size_t>(count) : 1;
}

// One place belongs to the creating thread: a limit of 4 leaves 3 free, a limit of 1 none.
ThreadBudget::ThreadBudget(std::size_t limit)
    : limit_(limit > 0 ? limit : usableCores()), free_(limit_ - 1) {}

std::size_t ThreadBudget::take(std::size_t wanted) {
  std::size_t free = free_.load(std::memory_order_relaxed);
  for (;;) {
    const std::size_t taken = std::min(free, wanted);
    if (taken == 0) return 0;
    // A failed exchange reloads free, so the next round recomputes the minimum: 5 wanted with 3
    // free takes 3.
    if (free_.compare_exchange_weak(free, free - taken, std::memory_order_relaxed)) return taken;
  }
}

void ThreadBudget::giveBack(std::size_t count) {
  if (count > 0) free_.fetch_add(count, std::memory_order_relaxed);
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
  // Reached after a caught failure too, so that thread's place is not lost.
  budget_->giveBack(1);
}

void* WorkerThreads::enter(void* launch) {
  const Launch& at = *static_cast<const Launch*>(launch);
  at.group->run(at.index);
  return nullptr;
}

std::size_t WorkerThreads::start(ThreadBudget& budget, std::size_t count, Body body) {
  body_ = std::move(body);
  budget_ = &budget;
  std::size_t places = budget.take(count);
  std::size_t started = 0;
  pthread_attr_t attributes;
  if (places > 0 && pthread_attr_init(&attributes) == 0) {
    (void)pthread_attr_setstacksize(&attributes, std::max<std::size_t>(kStackSize, PTHREAD_STACK_MIN));
    try {
      // Threads hold pointers into launches_, so it must not reallocate once the first one runs.
      launches_.reserve(places);
      threads_.reserve(places);
      for (; started < places; ++started) {
        launches_.push_back({this, started});
        pthread_t thread;
        // No thread (a limit on processes, or no room for its stack): the work goes on without.
        if (pthread_create(&thread, &attributes, &WorkerThreads::enter, &launches_.back()) != 0) break;
        threads_.push_back(thread);
      }
    } catch (const std::bad_alloc&) {
    }
    pthread_attr_destroy(&attributes);
  }
  // With 4 places taken and the third creation failing, started is 2 and 2 places go back here.
  budget.giveBack(places - started);
  return started;
}

Status WorkerThreads::join() {
  for (pthread_t thread : threads_) pthread_join(thread, nullptr);
  threads_.clear();
  launches_.clear();
  std::lock_guard lock(mutex_);
  if (failure_) return std::unexpected(*failure_);
  return {};
}

}  // namespace xs
