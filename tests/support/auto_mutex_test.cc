#include "support/auto_mutex.h"

#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using support::AutoLock;
using support::AutoMutex;

TEST(AutoMutex, UnnamedIsAlwaysCreated) {
  EXPECT_EQ(AutoMutex().created(), 1u);
  EXPECT_EQ(AutoMutex(u"").created(), 1u);
}

// Unsynchronised read-modify-write of a plain counter: any lapse of exclusion loses
// increments (and shows as a race under the thread sanitizer).
TEST(AutoMutex, ExcludesThreadsOfOneProcess) {
  AutoMutex mutex;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        AutoLock lock(mutex);
        long seen = counter;
        counter = seen + 1;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, 4 * 20000);
}

// The owner passes a second Lock without waiting, and the first Unlock releases the
// mutex: another thread can take it although Lock ran twice.
TEST(AutoMutex, OwnerPassesWithoutRecursionCount) {
  AutoMutex mutex;
  mutex.Lock();
  mutex.Lock();  // would deadlock if the owner waited
  mutex.Unlock();
  std::atomic<bool> taken{false};
  std::thread other([&] {
    AutoLock lock(mutex);
    taken = true;
  });
  other.join();
  EXPECT_TRUE(taken);
}

// A thread that ends while holding the mutex leaves it abandoned; the next Lock takes it.
TEST(AutoMutex, AbandonedByEndedThreadIsAcquired) {
  AutoMutex mutex;
  std::thread([&] { mutex.Lock(); }).join();
  std::atomic<bool> taken{false};
  std::thread other([&] {
    mutex.Lock();
    taken = true;
    mutex.Unlock();
  });
  other.join();
  EXPECT_TRUE(taken);
}

// Destroying a mutex that this thread still holds must not leave the thread's list of
// held mutexes pointing at memory that is gone (a named mutex is unmapped): mutexes
// locked before it keep working.
TEST(AutoMutex, DestroyedWhileHeldByItsThread) {
  AutoMutex outer;
  outer.Lock();
  {
    const std::string name = "{bidi-test-" + std::to_string(getpid()) + "-destroyed-held}";
    const std::u16string wide(name.begin(), name.end());
    AutoMutex inner(wide.c_str());
    inner.Lock();
  }
  AutoMutex later;
  later.Lock();
  later.Unlock();
  outer.Unlock();
  std::thread([&] { AutoLock lock(outer); }).join();
}

}  // namespace
