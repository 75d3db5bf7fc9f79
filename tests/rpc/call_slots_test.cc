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
  // Plain takers, and takers that keep their slot between calls (dropping it now and
  // then, as a thread does when it leaves a connection), side by side.
  for (unsigned limit : {1u, 3u}) {
    rpc::CallSlots slots(limit);
    std::atomic<unsigned> inside{0};
    std::atomic<unsigned> most{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 8; ++t) {
      callers.emplace_back([&, t] {
        rpc::CallSlots::Keeper keeper(slots);
        for (int i = 0; i < 2000; ++i) {
          {
            rpc::CallSlot slot(slots, t % 2 == 0 ? &keeper : nullptr);
            const unsigned now = inside.fetch_add(1) + 1;
            unsigned seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            inside.fetch_sub(1);
          }
          if (i % 7 == 0) keeper.Drop();
        }
      });
    }
    for (auto& caller : callers) caller.join();
    EXPECT_LE(most.load(), limit);
    EXPECT_EQ(slots.active(), 0u);
    EXPECT_EQ(slots.waiting(), 0u);
  }
}

TEST(CallSlotsTest, AKeptSlotNeverHoldsACallUp) {
  rpc::CallSlots slots(1);
  rpc::CallSlots::Keeper keeper(slots);
  keeper.Enter();
  keeper.Leave();  // kept, idle: the only slot
  EXPECT_EQ(slots.active(), 1u);

  // A call that finds no slot free takes the idle kept slot over at once. (Should it
  // wait instead, dropping the kept slot lets it through so that the test ends.)
  std::atomic<bool> taken{false};
  std::thread taker([&] {
    slots.Acquire();
    taken = true;
  });
  EXPECT_TRUE(bidi_test::WaitUntil([&] { return taken.load(); }));
  if (!taken.load()) keeper.Drop();
  taker.join();
  EXPECT_EQ(slots.active(), 1u);
  // The keeper's next call finds its slot gone and waits like any other.
  std::atomic<bool> entered{false};
  std::thread next([&] {
    keeper.Enter();
    entered = true;
  });
  ASSERT_TRUE(bidi_test::WaitUntil([&] { return slots.waiting() == 1; }));
  EXPECT_FALSE(entered.load());
  slots.Release();
  next.join();
  EXPECT_TRUE(entered.load());

  // A call that ends while another waits hands its slot over instead of keeping it.
  std::atomic<bool> through{false};
  std::thread waiter([&] {
    rpc::CallSlot slot(slots);
    through = true;
  });
  ASSERT_TRUE(bidi_test::WaitUntil([&] { return slots.waiting() == 1; }));
  keeper.Leave();
  EXPECT_TRUE(bidi_test::WaitUntil([&] { return through.load(); }));
  keeper.Drop();  // nothing kept any more (or, should Leave have kept it, the waiter's)
  waiter.join();
  EXPECT_EQ(slots.active(), 0u);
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
