#include "platform/tick.h"

#include <time.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

uint32_t BootTimeMs() {
  struct timespec now;
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
}

// The tick is the boot-time clock in milliseconds, cut to 32 bits: the value every
// process reads alike.
TEST(TickCount, IsBootTimeInMilliseconds) {
  const uint32_t before = BootTimeMs();
  const uint32_t tick = platform::TickCount();
  const uint32_t after = BootTimeMs();
  EXPECT_LE(static_cast<uint32_t>(tick - before), static_cast<uint32_t>(after - before));
}

TEST(TickCount, AdvancesWithTime) {
  const uint32_t start = platform::TickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const uint32_t elapsed = platform::TickCount() - start;
  EXPECT_GE(elapsed, 29u);  // the tick truncates to whole milliseconds
  EXPECT_LT(elapsed, 60000u);
}

}  // namespace
