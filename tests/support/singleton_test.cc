/*
 * Tests a lazily made instance kept per type, and a holder that owns an object together with a
 * mutex. The singleton is given a factory on each request and must run it until one succeeds, even
 * when several threads ask at once. Its destruction at process exit can't be observed from inside,
 * so a child process prints its progress and the test reads those lines.
 */
#include "support/singleton.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/syncher.h"
#include "tests/support_lib/child_process.h"

namespace {

using support::Singleton;
using support::Syncher;

// Each test uses a type of its own: the singleton's state lives with its type.
template <int kTag>
struct Counted {
  // A static of a class template exists once per kTag, so the tests do not share a count.
  static inline std::atomic<int> constructions{0};
  Counted() {
    ++constructions;
    // Widen the window in which other threads ask for the instance.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
};

TEST(Singleton, ConcurrentFirstUsesMakeOneInstance) {
  using Object = Counted<1>;
  std::atomic<int> makes{0};
  // Sized before the threads start: each writes its own slot, and the joins come before the reads,
  // so no lock is needed.
  std::vector<Object*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      seen[t] = Singleton<Object>::Get([&] {
        ++makes;
        return std::make_unique<Object>();
      });
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(makes, 1);
  EXPECT_EQ(Object::constructions, 1);
  ASSERT_NE(seen[0], nullptr);
  for (Object* instance : seen) EXPECT_EQ(instance, seen[0]);
}

TEST(Singleton, FailedCreationIsRetried) {
  using Object = Counted<2>;
  // Neither an empty result nor an exception may count as the instance or block later attempts;
  // the third factory still gets its turn.
  EXPECT_EQ(Singleton<Object>::Get([] { return std::unique_ptr<Object>(); }), nullptr);
  EXPECT_THROW(Singleton<Object>::Get([]() -> std::unique_ptr<Object> {
                 throw std::runtime_error("no");
               }),
               std::runtime_error);
  Object* made = Singleton<Object>::Get([] { return std::make_unique<Object>(); });
  ASSERT_NE(made, nullptr);
  // From now on make is not called again.
  EXPECT_EQ(Singleton<Object>::Get([] { return std::unique_ptr<Object>(); }), made);
}

struct Announcer {
  ~Announcer() { std::printf("destroyed\n"); }
};

// Helper role: makes a singleton, then leaves through exit().
int SingletonRole(const std::string&) {
  Singleton<Announcer>::Get([] { return std::make_unique<Announcer>(); });
  std::printf("made\n");
  // Sends the first line out before the exit begins; the destructor's line is flushed by exit(),
  // which closes the streams after destroying static objects.
  std::fflush(stdout);
  std::exit(0);
}

// The initialiser runs before the tests start, so a process that takes on the role ends in exit()
// without running any of them.
const int kRoles = bidi_test::RunChildRoleIfAsked({{"singleton", &SingletonRole}});

TEST(Singleton, DestroyedAtProcessExit) {
  auto helper = bidi_test::ChildProcess::Start("singleton", "");
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(helper->ReadLine(), "made");
  EXPECT_EQ(helper->ReadLine(), "destroyed");
}

struct Base {
  // The holder knows the object as a Base, so deleting it reaches ~Derived through this virtual
  // destructor.
  virtual ~Base() = default;
};

struct Derived : Base {
  explicit Derived(bool* destroyed) : destroyed(destroyed) {}
  ~Derived() override { *destroyed = true; }
  bool* destroyed;
};

TEST(Syncher, EmptyHasNeitherInstanceNorMutex) {
  Syncher<Base> empty(nullptr);
  EXPECT_EQ(empty.instance(), nullptr);
  EXPECT_EQ(empty.mutex(), nullptr);
}

TEST(Syncher, OwnsItsInstanceAndOffersItsMutex) {
  bool destroyed = false;
  {
    auto instance = std::make_unique<Derived>(&destroyed);
    Derived* raw = instance.get();
    Syncher<Base> holder(std::move(instance));
    EXPECT_EQ(holder.instance(), raw);
    ASSERT_NE(holder.mutex(), nullptr);
    EXPECT_EQ(holder.mutex()->created(), 1u);
    // Declared after the holder and so destroyed before it: the mutex is released while it still
    // exists.
    support::AutoLock lock(*holder.mutex());
  }
  EXPECT_TRUE(destroyed);
}

}  // namespace
