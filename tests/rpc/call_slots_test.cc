// The call gate: never more calls inside than the limit, and a waiting call always
// woken once a slot is free, however the takers and releasers interleave.
#include "rpc/call_slots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/support_lib/wait_until.h"

namespace {

TEST(CallSlotsTest, ContendedTakersNeverPassTheLimitAndAllGetThrough) {
  for (unsigned limit : {1u, 3u}) {
    rpc::CallSlots slots(limit);
    std::atomic<unsigned> inside{0};
    std::atomic<unsigned> most{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 8; ++t) {
      callers.emplace_back([&] {
        for (int i = 0; i < 2000; ++i) {
          rpc::CallSlot slot(slots);
          const unsigned now = inside.fetch_add(1) + 1;
          unsigned seen = most.load();
          while (now > seen && !most.compare_exchange_weak(seen, now)) {
          }
          inside.fetch_sub(1);
        }
      });
    }
    for (auto& caller : callers) caller.join();
    EXPECT_LE(most.load(), limit);
    EXPECT_EQ(slots.active(), 0u);
    EXPECT_EQ(slots.waiting(), 0u);
  }
}

TEST(CallSlotsTest, AWaiterIsWokenByAReleaseAndByARaisedLimit) {
  rpc::CallSlots slots(1);
  slots.Acquire();
  std::atomic<int> through{0};
  std::thread first([&] {
    rpc::CallSlot slot(slots);
    ++through;
  });
  ASSERT_TRUE(bidi_test::WaitUntil([&] { return slots.waiting() == 1; }));
  EXPECT_EQ(through.load(), 0);
  slots.Release();
  first.join();
  EXPECT_EQ(through.load(), 1);

  slots.Acquire();
  std::thread second([&] {
    slots.Acquire();
    ++through;
  });
  ASSERT_TRUE(bidi_test::WaitUntil([&] { return slots.waiting() == 1; }));
  slots.SetLimit(2);
  second.join();
  EXPECT_EQ(through.load(), 2);
  EXPECT_EQ(slots.active(), 2u);
}

}  // namespace
