#include "platform/thread.h"

#include <sys/wait.h>
#include <unistd.h>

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

// The id is cached per thread; a child made by fork() must not inherit its parent's.
TEST(Thread, CurrentThreadIdIsTheChildsOwnAfterFork) {
  const uint32_t parent = platform::CurrentThreadId();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const uint32_t id = platform::CurrentThreadId();
    _exit(id == static_cast<uint32_t>(gettid()) && id != parent ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
