// The lock order that debug builds check: configuration before session lock, and never
// two configurations or two session locks on one thread.
#include <gtest/gtest.h>

#include "session/held_configuration.h"
#include "session/lock_order.h"
#include "support/auto_mutex.h"

namespace {

using session::LockLevel;
using session::OrderedLock;

class LockOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef NDEBUG
    // Skipping here also keeps the test body from running, so release builds never reach the death
    // tests.
    GTEST_SKIP() << "the lock order is checked in debug builds only";
#endif
    // This style starts the test program afresh for each death statement, so the locks taken there
    // never reach this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
  support::AutoMutex sessionLock;
  support::AutoMutex otherSessionLock;
};

TEST_F(LockOrderTest, InOrderPassesAndLeavesNothingHeld) {
  {
    OrderedLock server(sessionLock, LockLevel::kServer);
    session::HeldConfiguration configuration(u"/nonexistent/a.ppd");
    OrderedLock hold(otherSessionLock, LockLevel::kSession);
    // Three locks of different levels are held and three bits are set; bit 0 stays clear.
    EXPECT_EQ(session::LockOrderHeld(), 0b1110u);
  }
  EXPECT_EQ(session::LockOrderHeld(), 0u);
}

TEST_F(LockOrderTest, OutOfOrderAborts) {
  EXPECT_DEATH(
      {
        OrderedLock hold(sessionLock, LockLevel::kSession);
        session::HeldConfiguration configuration(u"/nonexistent/a.ppd");
      },
      "out of order");
  // The two paths differ, so it is the repeated level that aborts, not one file locked twice.
  EXPECT_DEATH(
      {
        session::HeldConfiguration first(u"/nonexistent/a.ppd");
        session::HeldConfiguration second(u"/nonexistent/b.ppd");
      },
      "out of order");
  // Again two separate mutexes, so nothing here could block on itself.
  EXPECT_DEATH(
      {
        OrderedLock hold(sessionLock, LockLevel::kSession);
        OrderedLock other(otherSessionLock, LockLevel::kSession);
      },
      "out of order");
}

}  // namespace
