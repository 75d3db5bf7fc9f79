#include "platform/thread.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/event.h"

namespace {

using platform::Event;
using platform::Thread;

TEST(Thread, EndCanBePolledAndExitCodeRead) {
  Event release(/*manual_reset=*/true);
  std::unique_ptr<Thread> thread = Thread::Start([&] {
    release.Wait();
    return 42u;
  });
  ASSERT_NE(thread, nullptr);
  EXPECT_FALSE(thread->Ended());
  release.Set();
  while (!thread->Ended()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(thread->ExitCode(), 42u);
  thread->Join();
  thread->Join();  // a second join does nothing
}

// Destroying the object waits for the thread: it never runs on unowned.
TEST(Thread, DestructionWaitsForTheEnd) {
  std::atomic<bool> finished{false};
  {
    std::unique_ptr<Thread> thread = Thread::Start([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      finished = true;
      return 0u;
    });
    ASSERT_NE(thread, nullptr);
  }
  EXPECT_TRUE(finished);
}

TEST(Thread, CurrentThreadIdIsPerThreadAndNeverZero) {
  const uint32_t mine = platform::CurrentThreadId();
  EXPECT_NE(mine, 0u);
  EXPECT_EQ(platform::CurrentThreadId(), mine);
  uint32_t other = 0;
  std::thread([&] { other = platform::CurrentThreadId(); }).join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, mine);
}

}  // namespace
