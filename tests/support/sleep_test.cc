#include "support/sleep.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

std::atomic<int> signals_seen{0};

void CountSignal(int) { signals_seen.fetch_add(1, std::memory_order_relaxed); }

// Signals keep interrupting the sleeping thread (the handler is installed without
// SA_RESTART, so every one ends a plain sleep call early); the sleep still lasts 100 ms.
TEST(SleepMs, NeverReturnsEarlyWhenSignalsArrive) {
  struct sigaction action = {}, previous;
  action.sa_handler = &CountSignal;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

  const pthread_t sleeper = pthread_self();
  std::atomic<bool> done{false};
  std::thread signaller([&] {
    while (!done) {
      pthread_kill(sleeper, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const auto start = std::chrono::steady_clock::now();
  support::SleepMs(100);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const int signals_during_sleep = signals_seen.load();
  done = true;
  signaller.join();
  sigaction(SIGUSR1, &previous, nullptr);

  EXPECT_GE(elapsed, std::chrono::milliseconds(100));
  EXPECT_GT(signals_during_sleep, 0);
}

}  // namespace
