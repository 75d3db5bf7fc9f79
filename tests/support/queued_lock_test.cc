#include "support/queued_lock.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using support::QueuedLock;
using support::QueuedLockHolder;

TEST(QueuedLock, ReleaseWithoutWaiterLeavesItFree) {
  QueuedLock lock;
  EXPECT_EQ(lock.Tail(), nullptr);
  QueuedLock::Node node;
  lock.Acquire(node);
  EXPECT_EQ(lock.Tail(), &node);
  lock.Release(node);
  EXPECT_EQ(lock.Tail(), nullptr);
  // Free again: the next acquire does not wait.
  QueuedLock::Node next;
  lock.Acquire(next);
  lock.Release(next);
  EXPECT_EQ(lock.Tail(), nullptr);
}

// Three threads arrive one after the other while the lock is held; each starts only once
// the previous one has queued up. They must get the lock in that order.
TEST(QueuedLock, WaitersObtainItInArrivalOrder) {
  for (int round = 0; round < 20; ++round) {
    QueuedLock lock;
    QueuedLock::Node holder;
    lock.Acquire(holder);
    std::vector<int> order;  // guarded by the lock itself
    std::atomic<const QueuedLock::Node*> arriving[3] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
      threads.emplace_back([&, i] {
        QueuedLock::Node node;
        arriving[i] = &node;
        lock.Acquire(node);
        order.push_back(i);
        lock.Release(node);
      });
      while (arriving[i].load() == nullptr || lock.Tail() != arriving[i].load()) {
        std::this_thread::yield();
      }
    }
    lock.Release(holder);
    for (std::thread& thread : threads) thread.join();
    ASSERT_EQ(order, (std::vector<int>{0, 1, 2})) << "round " << round;
    EXPECT_EQ(lock.Tail(), nullptr);
  }
}

// Unsynchronised read-modify-write under the lock: lost updates (or a sanitizer report)
// show any lapse of exclusion, at every hand-over order the scheduler produces.
TEST(QueuedLock, ExcludesUnderContention) {
  static constinit QueuedLock lock;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        QueuedLockHolder hold(lock);
        long seen = counter;
        counter = seen + 1;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, 4 * 5000);
  EXPECT_EQ(lock.Tail(), nullptr);
}

}  // namespace
