// Named AutoMutex objects shared between processes; the helpers are this program again.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "support/auto_mutex.h"
#include "tests/support_lib/child_process.h"

namespace {

using bidi_test::ChildProcess;
using support::AutoMutex;

// Helper role: opens the named mutex, reports its created flag, then locks and unlocks
// on command until its input ends.
int MutexRole(const std::string& name) {
  std::u16string wide(name.begin(), name.end());
  AutoMutex mutex(wide.c_str());
  std::printf("created %u\n", static_cast<unsigned>(mutex.created()));
  std::fflush(stdout);
  char* line = nullptr;
  size_t capacity = 0;
  while (getline(&line, &capacity, stdin) > 0) {
    std::string command(line);
    if (command == "lock\n") {
      mutex.Lock();
      std::printf("locked\n");
    } else if (command == "unlock\n") {
      mutex.Unlock();
      std::printf("unlocked\n");
    }
    std::fflush(stdout);
  }
  std::free(line);
  return 0;
}

const int kRoles = bidi_test::RunChildRoleIfAsked({{"mutex", &MutexRole}});

// Unique per test and run, as tests of several programs may run at the same time.
std::string UniqueName(const char* test) {
  return "{bidi-test-" + std::to_string(getpid()) + "-" + test + "}";
}

std::unique_ptr<ChildProcess> StartMutexHelper(const std::string& name) {
  std::unique_ptr<ChildProcess> helper = ChildProcess::Start("mutex", name);
  EXPECT_NE(helper, nullptr);
  return helper;
}

TEST(NamedAutoMutex, FirstCreatesSecondOpensAndTheyExclude) {
  const std::string name = UniqueName("exclude");
  auto first = StartMutexHelper(name);
  ASSERT_EQ(first->ReadLine(), "created 1");
  auto second = StartMutexHelper(name);
  ASSERT_EQ(second->ReadLine(), "created 0");

  first->Send("lock");
  ASSERT_EQ(first->ReadLine(), "locked");
  second->Send("lock");
  // The second stays blocked for as long as the first holds the mutex.
  EXPECT_EQ(second->ReadLine(300), std::nullopt);
  first->Send("unlock");
  EXPECT_EQ(first->ReadLine(), "unlocked");
  EXPECT_EQ(second->ReadLine(), "locked");

  // The holder is killed while the first still has the mutex open: its lock counts as
  // abandoned, and the first acquires it.
  second->Kill();
  first->Send("lock");
  EXPECT_EQ(first->ReadLine(), "locked");
  first->Send("unlock");
  EXPECT_EQ(first->ReadLine(), "unlocked");
}

// When the only process that had the mutex open is killed holding it, the mutex goes with
// it: the next process creates it afresh and takes it at once.
TEST(NamedAutoMutex, KilledLastHolderLeavesNothingBehind) {
  const std::string name = UniqueName("killed");
  auto holder = StartMutexHelper(name);
  ASSERT_EQ(holder->ReadLine(), "created 1");
  holder->Send("lock");
  ASSERT_EQ(holder->ReadLine(), "locked");
  holder->Kill();

  auto next = StartMutexHelper(name);
  ASSERT_EQ(next->ReadLine(), "created 1");
  next->Send("lock");
  EXPECT_EQ(next->ReadLine(), "locked");
}

TEST(NamedAutoMutex, SecondObjectInOneProcessIsNotCreator) {
  const std::string narrow = UniqueName("same-process");
  const std::u16string name(narrow.begin(), narrow.end());
  AutoMutex first(name.c_str());
  AutoMutex second(name.c_str());
  EXPECT_EQ(first.created(), 1u);
  EXPECT_EQ(second.created(), 0u);
}

}  // namespace
