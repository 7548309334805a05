#include "base/worker_threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <new>
#include <thread>

namespace xs {

namespace {

// Bodies that hold their place until released, counting how many run at once.
struct HeldBodies {
  std::atomic<bool> released{false};
  std::atomic<std::size_t> busy{0}, mostBusy{0}, ran{0};

  WorkerThreads::Body body() {
    return [this](std::size_t) {
      const std::size_t now = busy.fetch_add(1) + 1;
      std::size_t seen = mostBusy.load();
      while (seen < now && !mostBusy.compare_exchange_weak(seen, now)) {
      }
      while (!released.load()) std::this_thread::yield();
      busy.fetch_sub(1);
      ran.fetch_add(1);
    };
  }
};

// A budget of N places for threads beside the caller's: groups started while its places are
// taken get fewer threads, down to none, and the places come back as the bodies end.
TEST(ThreadBudget, NoMoreThreadsWorkThanItsLimit) {
  ThreadBudget budget(3);
  EXPECT_EQ(budget.limit(), 3u);
  EXPECT_EQ(budget.available(), 2u);
  HeldBodies held;
  WorkerThreads first, second;
  EXPECT_EQ(first.start(budget, 4, held.body()), 2u);
  EXPECT_EQ(budget.available(), 0u);
  EXPECT_EQ(second.start(budget, 4, held.body()), 0u);
  EXPECT_FALSE(second.running());
  held.released = true;
  EXPECT_TRUE(first.join());
  EXPECT_EQ(held.ran.load(), 2u);
  EXPECT_LE(held.mostBusy.load(), 2u);
  EXPECT_EQ(budget.available(), 2u);

  // A budget of one thread starts none: the caller does the work.
  ThreadBudget one(1);
  WorkerThreads none;
  EXPECT_EQ(none.start(one, 8, held.body()), 0u);
  EXPECT_TRUE(none.join());
}

// A body that runs out of memory ends its thread, not the process, and gives its place back.
TEST(WorkerThreads, ABodyOutOfMemoryIsTheGroupsFailure) {
  ThreadBudget budget(4);
  WorkerThreads threads;
  EXPECT_EQ(threads.start(budget, 3, [](std::size_t i) {
    if (i == 1) throw std::bad_alloc();
  }), 3u);
  auto joined = threads.join();
  ASSERT_FALSE(joined);
  EXPECT_EQ(joined.error().text, kOutOfMemory);
  EXPECT_EQ(budget.available(), 3u);
}

}  // namespace

}  // namespace xs
