/*
 * Checks manual-reset and auto-reset events, with threads that block in Wait and with WaitFor(0),
 * which probes the state without blocking. A probe that succeeds on an auto-reset event uses up
 * the signal, so the order of the probes matters. The threads capture the event and the counter by
 * reference and are joined before these go out of scope.
 */
#include "platform/event.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using platform::Event;
using Clock = std::chrono::steady_clock;

// Waits until count reaches at least value (the waiters need some time to pass).
void AwaitCount(const std::atomic<int>& count, int value) {
  // The deadline bounds the polling; when it passes, the function returns silently and the
  // caller's own check has to report the low count.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (count < value && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST(Event, ManualResetReleasesEveryWaiterAndStaysSignalled) {
  Event event(/*manual_reset=*/true);
  std::atomic<int> passed{0};
  std::vector<std::thread> waiters;
  // A thread may reach Wait only after Set; it still passes, because the event stays signalled.
  for (int i = 0; i < 3; ++i) waiters.emplace_back([&] {
    event.Wait();
    ++passed;
  });
  event.Set();
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(passed, 3);
  EXPECT_TRUE(event.WaitFor(0));
  EXPECT_TRUE(event.WaitFor(0));
  event.Reset();
  EXPECT_FALSE(event.WaitFor(0));
}

TEST(Event, AutoResetReleasesOneWaiterPerSet) {
  Event event(/*manual_reset=*/false);
  std::atomic<int> passed{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) waiters.emplace_back([&] {
    event.Wait();
    ++passed;
  });
  event.Set();
  AwaitCount(passed, 1);
  // A second waiter released by mistake needs time to count itself, or the next check could pass
  // too early.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(passed, 1);
  event.Set();
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(passed, 2);
}

TEST(Event, AutoResetKeepsASetUntilOneWaitPasses) {
  Event event(/*manual_reset=*/false, /*signalled=*/true);
  EXPECT_TRUE(event.WaitFor(0));
  EXPECT_FALSE(event.WaitFor(0));
  event.Set();
  event.Set();  // no count: two sets before a wait release one wait
  EXPECT_TRUE(event.WaitFor(0));
  EXPECT_FALSE(event.WaitFor(0));
}

TEST(Event, TimedWaitEndsByTimeOutNotEarlier) {
  Event event(/*manual_reset=*/true);
  const auto start = Clock::now();
  EXPECT_FALSE(event.WaitFor(60));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(60));
}

TEST(Event, TimedWaitSeesALaterSet) {
  Event event(/*manual_reset=*/false);
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    event.Set();
  });
  EXPECT_TRUE(event.WaitFor(10000));
  setter.join();
}

}  // namespace
