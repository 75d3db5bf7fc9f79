// The mutex within one process; named mutexes across processes are tested with
// AutoMutex (tests/support/auto_mutex_process_test.cc).
#include "platform/mutex.h"

#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

using platform::Mutex;

std::u16string UniqueName(const char* test) {
  const std::string name = "{bidi-test-" + std::to_string(getpid()) + "-" + test + "}";
  return std::u16string(name.begin(), name.end());
}

// The owner's locks are counted; the mutex is free after as many unlocks. Any other
// thread's unlock is refused and changes nothing.
TEST(Mutex, CountsTheOwnersLocksAndRefusesOtherThreadsUnlock) {
  Mutex mutex;
  ASSERT_TRUE(mutex.Lock());
  ASSERT_TRUE(mutex.Lock());
  std::thread([&] { EXPECT_FALSE(mutex.Unlock()); }).join();
  EXPECT_TRUE(mutex.Unlock());
  EXPECT_TRUE(mutex.Unlock());
  EXPECT_FALSE(mutex.Unlock());  // free now
  std::atomic<bool> taken{false};
  std::thread([&] {
    taken = mutex.Lock();
    mutex.Unlock();
  }).join();
  EXPECT_TRUE(taken);
}

// Every Mutex of one name in a process is the same mutex, recursive per thread.
TEST(Mutex, HandlesOfOneNameAreOneMutex) {
  const std::u16string name = UniqueName("handles");
  Mutex first(name);
  Mutex second(name);
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(first.created());
  EXPECT_FALSE(second.created());

  ASSERT_TRUE(first.Lock());
  ASSERT_TRUE(second.Lock());  // the owner passes at once
  EXPECT_TRUE(first.Unlock());
  std::thread([&] { EXPECT_FALSE(first.Unlock()); }).join();
  EXPECT_TRUE(second.Unlock());
  EXPECT_FALSE(second.Unlock());

  // A handle opened later joins the same mutex, and so does a thread through it.
  ASSERT_TRUE(first.Lock());
  {
    Mutex third(name);
    EXPECT_FALSE(third.created());
    ASSERT_TRUE(third.Lock());
    EXPECT_TRUE(third.Unlock());
  }
  EXPECT_TRUE(first.Unlock());
  std::atomic<bool> taken{false};
  std::thread([&] {
    Mutex fourth(name);
    taken = fourth.Lock();
    fourth.Unlock();
  }).join();
  EXPECT_TRUE(taken);
}

// A hold outlives the handle it was taken through: the thread releases it through
// another handle, or it is abandoned when the thread ends.
TEST(Mutex, HoldOutlivesItsHandle) {
  const std::u16string name = UniqueName("outlives");
  Mutex keeper(name);
  std::thread([&] {
    Mutex mine(name);
    ASSERT_TRUE(mine.Lock());
  }).join();
  // The thread ended holding it: abandoned, and acquired as if released.
  EXPECT_TRUE(keeper.Lock());
  EXPECT_TRUE(keeper.Unlock());
  EXPECT_FALSE(keeper.Unlock());
}

}  // namespace
