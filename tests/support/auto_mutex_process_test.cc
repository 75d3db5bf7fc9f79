// Named AutoMutex objects shared between processes; the helpers are this program again.
#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/last_error.h"
#include "platform/runtime_dir.h"
#include "platform/shared_memory.h"
#include "support/auto_mutex.h"
#include "tests/support_lib/child_process.h"

namespace {

using bidi_test::ChildProcess;
using support::AutoMutex;

// A user id other than ours for the tests that need two users (run as root).
constexpr uid_t kOtherUser = 65534;

// Helper role: opens handle 0 of the mutex (unnamed for an empty name), reports
// "created <flag> ok <flag>", then runs commands until its input ends. A command names a
// handle (0 when omitted):
//   lock [i] / unlock [i]: on the command thread; answers "locked" (or "locked-privately"
//       when Lock() says no other process is excluded) / "unlocked";
//   open: opens another handle of the name; answers "opened <i> created <flag>";
//   close i: destroys handle i; answers "closed";
//   hold i: a thread of its own locks handle i and keeps it until the process ends;
//       answers "held" once it has the mutex;
//   stray i: a thread of its own that does not hold the mutex unlocks handle i; answers
//       "strayed".
int MutexRole(const std::string& name) {
  const std::u16string wide(name.begin(), name.end());
  std::vector<std::unique_ptr<AutoMutex>> handles;
  handles.push_back(std::make_unique<AutoMutex>(wide.c_str()));
  std::printf("created %u ok %d\n", static_cast<unsigned>(handles[0]->created()),
              handles[0]->ok() ? 1 : 0);
  std::fflush(stdout);
  std::promise<void> never;
  std::shared_future<void> forever = never.get_future().share();
  char* line = nullptr;
  size_t capacity = 0;
  while (getline(&line, &capacity, stdin) > 0) {
    std::istringstream command(line);
    std::string verb;
    size_t i = 0;
    command >> verb >> i;
    if (verb != "open" && i >= handles.size()) continue;
    if (verb == "lock") {
      std::printf(handles[i]->Lock() ? "locked\n" : "locked-privately\n");
    } else if (verb == "unlock") {
      handles[i]->Unlock();
      std::printf("unlocked\n");
    } else if (verb == "open") {
      handles.push_back(std::make_unique<AutoMutex>(wide.c_str()));
      std::printf("opened %zu created %u\n", handles.size() - 1,
                  static_cast<unsigned>(handles.back()->created()));
    } else if (verb == "close") {
      handles[i].reset();
      std::printf("closed\n");
    } else if (verb == "hold") {
      std::promise<void> held;
      std::future<void> has_it = held.get_future();
      std::thread([mutex = handles[i].get(), held = std::move(held), forever]() mutable {
        mutex->Lock();
        held.set_value();
        forever.wait();
      }).detach();
      has_it.wait();
      std::printf("held\n");
    } else if (verb == "stray") {
      std::thread([mutex = handles[i].get()] { mutex->Unlock(); }).join();
      std::printf("strayed\n");
    }
    std::fflush(stdout);
  }
  std::free(line);
  return 0;
}

// The same as another user: "<uid> <name>".
int MutexAsRole(const std::string& argument) {
  std::istringstream words(argument);
  uid_t uid = 0;
  std::string name;
  words >> uid >> name;
  if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) return 126;
  return MutexRole(name);
}

const int kRoles =
    bidi_test::RunChildRoleIfAsked({{"mutex", &MutexRole}, {"mutex-as", &MutexAsRole}});

// Unique per test and run, as tests of several programs may run at the same time.
std::string UniqueName(const char* test) {
  return "{bidi-test-" + std::to_string(getpid()) + "-" + test + "}";
}

std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::unique_ptr<ChildProcess> StartMutexHelper(const std::string& name) {
  std::unique_ptr<ChildProcess> helper = ChildProcess::Start("mutex", name);
  EXPECT_NE(helper, nullptr);
  return helper;
}

std::unique_ptr<ChildProcess> StartMutexHelperAs(uid_t uid, const std::string& name) {
  std::unique_ptr<ChildProcess> helper =
      ChildProcess::Start("mutex-as", std::to_string(uid) + " " + name);
  EXPECT_NE(helper, nullptr);
  return helper;
}

TEST(NamedAutoMutex, FirstCreatesSecondOpensAndTheyExclude) {
  const std::string name = UniqueName("exclude");
  auto first = StartMutexHelper(name);
  ASSERT_EQ(first->ReadLine(), "created 1 ok 1");
  auto second = StartMutexHelper(name);
  ASSERT_EQ(second->ReadLine(), "created 0 ok 1");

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
  ASSERT_EQ(holder->ReadLine(), "created 1 ok 1");
  holder->Send("lock");
  ASSERT_EQ(holder->ReadLine(), "locked");
  holder->Kill();

  auto next = StartMutexHelper(name);
  ASSERT_EQ(next->ReadLine(), "created 1 ok 1");
  next->Send("lock");
  EXPECT_EQ(next->ReadLine(), "locked");
}

TEST(NamedAutoMutex, SecondObjectInOneProcessIsNotCreator) {
  const std::u16string name = Widen(UniqueName("same-process"));
  AutoMutex first(name.c_str());
  AutoMutex second(name.c_str());
  EXPECT_EQ(first.created(), 1u);
  EXPECT_EQ(second.created(), 0u);
}

// A thread holds the mutex while another thread of its process closes the last handle;
// then the process dies (killed, or ending normally). The mutex must be abandoned, not
// left locked for ever: the holder's record of what it holds has to stay valid.
TEST(NamedAutoMutex, HolderWhoseHandleWasClosedStillAbandonsItWhenItDies) {
  for (bool kill : {true, false}) {
    SCOPED_TRACE(kill ? "killed" : "ended");
    const std::string name = UniqueName(kill ? "closed-killed" : "closed-ended");
    // Keeps the object in existence throughout, so that nobody starts it afresh.
    AutoMutex keeper(Widen(name).c_str());
    auto holder = StartMutexHelper(name);
    ASSERT_EQ(holder->ReadLine(), "created 0 ok 1");
    holder->Send("hold 0");
    ASSERT_EQ(holder->ReadLine(), "held");
    holder->Send("close 0");
    ASSERT_EQ(holder->ReadLine(), "closed");
    if (kill) {
      holder->Kill();
    } else {
      holder.reset();  // end of input: the helper exits with the holding thread alive
    }

    auto next = StartMutexHelper(name);
    ASSERT_EQ(next->ReadLine(), "created 0 ok 1");
    next->Send("lock");
    EXPECT_EQ(next->ReadLine(), "locked");
  }
}

// Two handles of one name in one process are one mutex, recursive per thread: the holder
// passes the second lock at once, and the mutex is free when both are unlocked.
TEST(NamedAutoMutex, OneThreadThroughTwoHandlesCountsItsLocks) {
  const std::string name = UniqueName("two-handles");
  auto owner = StartMutexHelper(name);
  ASSERT_EQ(owner->ReadLine(), "created 1 ok 1");
  owner->Send("open");
  ASSERT_EQ(owner->ReadLine(), "opened 1 created 0");
  auto other = StartMutexHelper(name);
  ASSERT_EQ(other->ReadLine(), "created 0 ok 1");

  owner->Send("lock 0");
  ASSERT_EQ(owner->ReadLine(), "locked");
  owner->Send("lock 1");
  ASSERT_EQ(owner->ReadLine(), "locked");
  owner->Send("unlock 1");
  ASSERT_EQ(owner->ReadLine(), "unlocked");
  other->Send("lock");
  EXPECT_EQ(other->ReadLine(300), std::nullopt);  // still held through handle 0
  owner->Send("unlock 0");
  ASSERT_EQ(owner->ReadLine(), "unlocked");
  EXPECT_EQ(other->ReadLine(), "locked");
}

// A thread that does not hold the mutex unlocks it: nothing changes. The owner still holds
// it (another process stays out) and passes its next Lock as the owner.
TEST(NamedAutoMutex, UnlockByAThreadThatDoesNotHoldItChangesNothing) {
  const std::string name = UniqueName("stray");
  auto owner = StartMutexHelper(name);
  ASSERT_EQ(owner->ReadLine(), "created 1 ok 1");
  auto other = StartMutexHelper(name);
  ASSERT_EQ(other->ReadLine(), "created 0 ok 1");

  owner->Send("lock");
  ASSERT_EQ(owner->ReadLine(), "locked");
  owner->Send("stray 0");
  ASSERT_EQ(owner->ReadLine(), "strayed");
  other->Send("lock");
  EXPECT_EQ(other->ReadLine(300), std::nullopt);
  owner->Send("lock");
  ASSERT_EQ(owner->ReadLine(), "locked");
  owner->Send("unlock");
  ASSERT_EQ(owner->ReadLine(), "unlocked");
  EXPECT_EQ(other->ReadLine(), "locked");

  // The same for an unnamed mutex (a configuration's lock, say): the owner passes its next
  // Lock, and once it has unlocked, another thread takes the mutex.
  auto alone = StartMutexHelper("");
  ASSERT_EQ(alone->ReadLine(), "created 1 ok 1");
  alone->Send("lock");
  ASSERT_EQ(alone->ReadLine(), "locked");
  alone->Send("stray 0");
  ASSERT_EQ(alone->ReadLine(), "strayed");
  alone->Send("lock");
  ASSERT_EQ(alone->ReadLine(), "locked");
  alone->Send("unlock");
  ASSERT_EQ(alone->ReadLine(), "unlocked");
  alone->Send("hold 0");
  EXPECT_EQ(alone->ReadLine(), "held");
}

// Names belong to their user: a name that root holds locked is free for another user,
// whose processes share it among themselves.
TEST(NamedAutoMutex, EachUserHasNamesOfItsOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run helpers under another user id";
  const std::string name = UniqueName("users");
  AutoMutex mine(Widen(name).c_str());
  ASSERT_TRUE(mine.ok());
  ASSERT_TRUE(mine.Lock());

  auto first = StartMutexHelperAs(kOtherUser, name);
  ASSERT_EQ(first->ReadLine(), "created 1 ok 1");
  auto second = StartMutexHelperAs(kOtherUser, name);
  ASSERT_EQ(second->ReadLine(), "created 0 ok 1");
  first->Send("lock");
  ASSERT_EQ(first->ReadLine(), "locked");
  second->Send("lock");
  EXPECT_EQ(second->ReadLine(300), std::nullopt);
  first->Send("unlock");
  ASSERT_EQ(first->ReadLine(), "unlocked");
  EXPECT_EQ(second->ReadLine(), "locked");
  mine.Unlock();
}

// A named mutex that cannot be opened is an error that the caller sees: here a file that
// root made under the other user's name for it, in the other user's runtime folder.
TEST(NamedAutoMutex, NameTakenByAnotherUserIsAnErrorTheCallerSees) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run helpers under another user id";
  const std::string name = UniqueName("squatted");
  const char* configured = std::getenv("BIDI_RPC_DIR");
  const std::string folder =
      platform::RuntimeDirectoryPathFor(configured, "/run/user", kOtherUser) + "/shm";
  const std::string runtime = folder.substr(0, folder.rfind('/'));
  for (const std::string& dir : {runtime, folder}) {
    mkdir(dir.c_str(), 0700);
    ASSERT_EQ(chown(dir.c_str(), kOtherUser, kOtherUser), 0) << dir;
  }
  const std::string object =
      folder + "/" +
      platform::SharedMemory::ObjectName(platform::SharedMemory::Kind::kMutex, Widen(name));
  int fd = open(object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  ASSERT_GE(fd, 0);
  fchmod(fd, 0666);  // open to all, yet not the user's own
  close(fd);

  auto helper = StartMutexHelperAs(kOtherUser, name);
  EXPECT_EQ(helper->ReadLine(), "created 1 ok 0");
  helper->Send("lock");
  EXPECT_EQ(helper->ReadLine(), "locked-privately");
  unlink(object.c_str());
}

}  // namespace
