#include "platform/shared_memory.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/last_error.h"
#include "platform/mutex.h"
#include "platform/runtime_dir.h"
#include "tests/support_lib/child_process.h"

namespace {

using bidi_test::ChildProcess;
using platform::SharedMemory;

constexpr size_t kSize = 12;

std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::string Hex(const void* data, size_t size) {
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", static_cast<const unsigned char*>(data)[i]);
    text += digits;
  }
  return text;
}

// A user id other than ours for the tests that need two users (run as root).
constexpr uid_t kOtherUser = 65534;

// Helper role: opens the 12-byte mapping, reports "created <flag> <contents>", then runs
// commands until its input ends: "write <text>" copies text into it and answers
// "written"; "mark <n>" and "unmark <n>" hold and release liveness mark n and answer
// "marked <result>" and "unmarked".
int MappingRole(const std::string& name) {
  std::unique_ptr<SharedMemory> memory =
      SharedMemory::Open(SharedMemory::Kind::kMapping, Widen(name), kSize);
  if (!memory) return 1;
  std::printf("created %d %s\n", memory->created() ? 1 : 0, Hex(memory->data(), kSize).c_str());
  std::fflush(stdout);
  char* line = nullptr;
  size_t capacity = 0;
  while (getline(&line, &capacity, stdin) > 0) {
    std::string command(line);
    if (command.rfind("write ", 0) == 0) {
      std::string text = command.substr(6, command.size() - 7);
      std::memcpy(memory->data(), text.data(), std::min(text.size(), kSize));
      std::printf("written\n");
    } else if (command.rfind("mark ", 0) == 0) {
      std::printf("marked %d\n", memory->HoldMark(std::stoul(command.substr(5))) ? 1 : 0);
    } else if (command.rfind("unmark ", 0) == 0) {
      memory->ReleaseMark(std::stoul(command.substr(7)));
      std::printf("unmarked\n");
    }
    std::fflush(stdout);
  }
  std::free(line);
  return 0;
}

// The same as another user with a runtime folder of its own: "<uid> <folder> <name>".
int MappingAsRole(const std::string& argument) {
  std::istringstream words(argument);
  uid_t uid = 0;
  std::string folder, name;
  words >> uid >> folder >> name;
  if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) return 126;
  setenv("BIDI_RPC_DIR", folder.c_str(), 1);
  return MappingRole(name);
}

// As another user, tries to make a file at path: answers "made" or the errno name.
int MakeFileAsRole(const std::string& argument) {
  std::istringstream words(argument);
  uid_t uid = 0;
  std::string path;
  words >> uid >> path;
  if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) return 126;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  const char* error = strerrorname_np(errno);
  std::printf("%s\n", fd >= 0 ? "made" : error != nullptr ? error : "?");
  return 0;
}

// As another user, makes the folder at path, open to nobody else, as a user who gets
// there first would. Answers "made" or the errno name.
int MakeFolderAsRole(const std::string& argument) {
  std::istringstream words(argument);
  uid_t uid = 0;
  std::string path;
  words >> uid >> path;
  if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) return 126;
  const bool made = mkdir(path.c_str(), 0700) == 0;
  const char* error = strerrorname_np(errno);
  std::printf("%s\n", made ? "made" : error != nullptr ? error : "?");
  return 0;
}

// Helper role for a process that has run out of file descriptors. With none left it
// opens a named mutex and reports "mutex ok <flag> error <code> lock <result>"; with one
// left (enough for the object's file, not for checking its name) it opens a mapping and
// reports "mapping <opened flag> error <code>".
int StarvedRole(const std::string& name) {
  struct rlimit limit;
  getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur > 64) limit.rlim_cur = 64;
  setrlimit(RLIMIT_NOFILE, &limit);
  std::vector<int> taken;
  for (int fd; (fd = dup(STDERR_FILENO)) >= 0;) taken.push_back(fd);
  if (taken.empty()) return 1;

  platform::Mutex mutex(Widen(name));
  const uint32_t mutex_error = mutex.error();
  const bool locked = mutex.Lock();
  std::printf("mutex ok %d error %u lock %d\n", mutex.ok() ? 1 : 0, mutex_error, locked ? 1 : 0);
  std::fflush(stdout);
  mutex.Unlock();

  close(taken.back());
  platform::SetLastError(platform::ERROR_SUCCESS);
  auto memory = SharedMemory::Open(SharedMemory::Kind::kMapping, Widen(name), kSize);
  std::printf("mapping %d error %u\n", memory ? 1 : 0, platform::GetLastError());
  return 0;
}

const int kRoles = bidi_test::RunChildRoleIfAsked(
    {{"mapping", &MappingRole}, {"mapping-as", &MappingAsRole}, {"starved", &StarvedRole},
     {"make-file-as", &MakeFileAsRole}, {"make-folder-as", &MakeFolderAsRole}});

// Every object of these tests lives in a scratch runtime folder ($BIDI_RPC_DIR), which
// the helper processes inherit; traversable by others, so that a helper of another user
// can reach a folder of its own below it.
class ScratchRuntimeFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/bidi-shm-test-XXXXXX";
    root_ = mkdtemp(pattern);
    chmod(root_.c_str(), 0711);
    setenv("BIDI_RPC_DIR", (root_ + "/rpc").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("BIDI_RPC_DIR");
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  static const std::string& root() { return root_; }

 private:
  static inline std::string root_;
};

const auto* const kScratch = ::testing::AddGlobalTestEnvironment(new ScratchRuntimeFolder);

std::string UniqueName(const char* test) {
  return "bidi-test-" + std::to_string(getpid()) + "-" + test;
}

// Whether an object of that path exists at all, held or not.
bool ObjectExists(const std::string& object_path) {
  return access(object_path.c_str(), F_OK) == 0;
}

const std::string kZeroes(2 * kSize, '0');

TEST(SharedMemory, KilledWriterLeavesAFreshObjectForTheNextProcess) {
  const std::string name = UniqueName("killed");
  auto writer = ChildProcess::Start("mapping", name);
  ASSERT_EQ(writer->ReadLine(), "created 1 " + kZeroes);
  writer->Send("write stale bytes!");
  ASSERT_EQ(writer->ReadLine(), "written");
  writer->Kill();
  // The killed writer could not remove the object; its contents are still there...
  ASSERT_TRUE(ObjectExists(SharedMemory::ObjectPath(SharedMemory::Kind::kMapping, Widen(name))));

  // ...but nobody holds it, so the next process starts it afresh.
  auto next = ChildProcess::Start("mapping", name);
  EXPECT_EQ(next->ReadLine(), "created 1 " + kZeroes);
}

TEST(SharedMemory, SecondProcessOpensTheSameContents) {
  const std::string name = UniqueName("shared");
  std::unique_ptr<SharedMemory> mine =
      SharedMemory::Open(SharedMemory::Kind::kMapping, Widen(name), kSize);
  ASSERT_NE(mine, nullptr);
  EXPECT_TRUE(mine->created());
  std::memcpy(mine->data(), "from parent!", kSize);

  auto other = ChildProcess::Start("mapping", name);
  EXPECT_EQ(other->ReadLine(), "created 0 " + Hex("from parent!", kSize));
  other->Send("write from child!!");
  ASSERT_EQ(other->ReadLine(), "written");
  EXPECT_EQ(std::memcmp(mine->data(), "from child!!", kSize), 0);
}

// Within one process too, a second open shares the object, and the last close removes it.
TEST(SharedMemory, LastCloseRemovesTheObject) {
  const std::u16string name = Widen(UniqueName("last-close"));
  const std::string object = SharedMemory::ObjectPath(SharedMemory::Kind::kMapping, name);
  {
    auto first = SharedMemory::Open(SharedMemory::Kind::kMapping, name, kSize);
    ASSERT_NE(first, nullptr);
    std::memcpy(first->data(), "0123456789ab", kSize);
    {
      auto second = SharedMemory::Open(SharedMemory::Kind::kMapping, name, kSize);
      ASSERT_NE(second, nullptr);
      EXPECT_FALSE(second->created());
      EXPECT_EQ(std::memcmp(second->data(), "0123456789ab", kSize), 0);
    }
    EXPECT_TRUE(ObjectExists(object));
  }
  EXPECT_FALSE(ObjectExists(object));
  auto again = SharedMemory::Open(SharedMemory::Kind::kMapping, name, kSize);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->created());
  EXPECT_EQ(Hex(again->data(), kSize), kZeroes);
}

// Threads that open and close one name at random moments never hold two different
// objects at once: an opener that raced with the last close must not keep (or revive) the
// object whose name is gone. Each object is told apart by a generation number that its
// creator writes.
TEST(SharedMemory, OpenersRacingTheLastCloseShareOneObject) {
  const std::u16string name = Widen(UniqueName("race"));
  // Every thread makes at least kRounds opens, and all go on until the object has gone
  // and come back often enough (which needs moments when nobody holds it), or time is up.
  constexpr int kRounds = 1500;
  constexpr uint32_t kWantedGenerations = 200;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::atomic<uint32_t> generations{0};
  std::mutex held_mutex;
  std::map<uint32_t, int> held;  // generation -> holders, under held_mutex
  std::atomic<int> conflicts{0};
  auto worker = [&] {
    for (int round = 0; (round < kRounds || generations < kWantedGenerations) &&
                        std::chrono::steady_clock::now() < deadline;
         ++round) {
      auto memory = SharedMemory::Open(SharedMemory::Kind::kMapping, name, kSize,
                                       [&](void* data) {
                                         uint32_t generation = ++generations;
                                         std::memcpy(data, &generation, sizeof generation);
                                       });
      ASSERT_NE(memory, nullptr);
      uint32_t generation;
      std::memcpy(&generation, memory->data(), sizeof generation);
      {
        std::lock_guard<std::mutex> lock(held_mutex);
        for (const auto& [other, holders] : held) {
          if (other != generation && holders > 0) ++conflicts;
        }
        ++held[generation];
      }
      std::this_thread::yield();
      {
        std::lock_guard<std::mutex> lock(held_mutex);
        --held[generation];
      }
      memory.reset();
      std::this_thread::yield();
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(worker);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(conflicts, 0);
  EXPECT_GE(generations, 2u);  // the object did go and come back
}

TEST(SharedMemory, InitRunsOnlyForTheCreator) {
  const std::u16string name = Widen(UniqueName("init"));
  int runs = 0;
  auto init = [&](void* data) {
    ++runs;
    std::memcpy(data, "initialised", 11);
  };
  auto first = SharedMemory::Open(SharedMemory::Kind::kMutex, name, kSize, init);
  auto second = SharedMemory::Open(SharedMemory::Kind::kMutex, name, kSize, init);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(std::memcmp(second->data(), "initialised", 11), 0);
  // The same name as a mapping is a different object.
  auto mapping = SharedMemory::Open(SharedMemory::Kind::kMapping, name, kSize);
  ASSERT_NE(mapping, nullptr);
  EXPECT_TRUE(mapping->created());
}

TEST(SharedMemory, RefusesWhatItCannotServe) {
  const std::u16string name = Widen(UniqueName("refuse"));
  EXPECT_EQ(SharedMemory::Open(SharedMemory::Kind::kMapping, u"", kSize), nullptr);
  EXPECT_EQ(SharedMemory::Open(SharedMemory::Kind::kMapping, name, 0), nullptr);
  auto small = SharedMemory::Open(SharedMemory::Kind::kMapping, name, kSize);
  ASSERT_NE(small, nullptr);
  // Mapping more than the existing object holds would fault on access.
  EXPECT_EQ(SharedMemory::Open(SharedMemory::Kind::kMapping, name, 2 * kSize), nullptr);
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_INVALID_PARAMETER);
  auto smaller = SharedMemory::Open(SharedMemory::Kind::kMapping, name, kSize / 2);
  ASSERT_NE(smaller, nullptr);
  EXPECT_FALSE(smaller->created());
}

TEST(SharedMemory, ObjectNamesAreSafeAndBounded) {
  using Kind = SharedMemory::Kind;
  struct Case {
    std::u16string name;
    std::string object;
  };
  const Case cases[] = {
      {u"ctlcomm:{01581BEB-3E9F-4a55-9C8B-E3EF66344B5E}",
       "map.ctlcomm:{01581BEB-3E9F-4a55-9C8B-E3EF66344B5E}"},
      {u"../a/b", "map...%002Fa%002Fb"},
      {u"a b%", "map.a%0020b%0025"},
      {u"\u00e9\U0001F600", "map.%00E9%D83D%DE00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SharedMemory::ObjectName(Kind::kMapping, c.name), c.object);
  }
  EXPECT_EQ(SharedMemory::ObjectName(Kind::kMutex, u"x"), "mutex.x");
  // The path: in the "shm" folder of the runtime folder.
  EXPECT_EQ(SharedMemory::ObjectPath(Kind::kMutex, u"x"),
            std::string(std::getenv("BIDI_RPC_DIR")) + "/shm/mutex.x");

  // Long names are cut and end in a hash of the whole name, so they stay distinct.
  const std::u16string long_a(500, u'a');
  const std::u16string long_b = long_a + u"b";
  const std::string object_a = SharedMemory::ObjectName(Kind::kMapping, long_a);
  const std::string object_b = SharedMemory::ObjectName(Kind::kMapping, long_b);
  EXPECT_EQ(object_a.size(), SharedMemory::kMaxObjectName);
  EXPECT_EQ(object_b.size(), SharedMemory::kMaxObjectName);
  EXPECT_NE(object_a, object_b);
  EXPECT_EQ(object_a.find('/'), std::string::npos);

  // Such names work as objects too.
  const std::u16string odd = Widen(UniqueName("odd")) + u"/../" + long_a;
  auto memory = SharedMemory::Open(Kind::kMapping, odd, kSize);
  ASSERT_NE(memory, nullptr);
  EXPECT_TRUE(memory->created());
}

// Out of file descriptors, an open fails with that error, at once: it neither spins
// (taking "cannot check the name" for "the name has gone") nor, for a mutex, quietly
// becomes a mutex of the process alone.
TEST(SharedMemory, RunningOutOfFileDescriptorsIsAnErrorTheCallerSees) {
  const std::string name = UniqueName("starved");
  auto helper = ChildProcess::Start("starved", name);
  ASSERT_NE(helper, nullptr);
  const std::string too_many = std::to_string(platform::ERROR_TOO_MANY_OPEN_FILES);
  EXPECT_EQ(helper->ReadLine(), "mutex ok 0 error " + too_many + " lock 0");
  EXPECT_EQ(helper->ReadLine(), "mapping 0 error " + too_many);
  // Nothing was made: the runtime folder could not be opened.
  EXPECT_FALSE(ObjectExists(SharedMemory::ObjectPath(SharedMemory::Kind::kMapping, Widen(name))));
}

// A process holding a mark is killed: the kernel drops the mark with it.
TEST(SharedMemory, MarkOfAKilledHolderIsSeenGone) {
  const std::string name = UniqueName("mark-killed");
  auto mine = SharedMemory::Open(SharedMemory::Kind::kMapping, Widen(name), kSize);
  ASSERT_NE(mine, nullptr);
  auto holder = ChildProcess::Start("mapping", name);
  ASSERT_EQ(holder->ReadLine(), "created 0 " + kZeroes);
  holder->Send("mark 2");
  ASSERT_EQ(holder->ReadLine(), "marked 1");
  EXPECT_TRUE(mine->IsMarkHeld(2));
  holder->Kill();
  EXPECT_FALSE(mine->IsMarkHeld(2));
}

// The mark of a live holder is seen by another process, for as long as it holds it.
TEST(SharedMemory, MarkOfALiveHolderIsSeenHeldByAnotherProcess) {
  const std::string name = UniqueName("mark-live");
  auto mine = SharedMemory::Open(SharedMemory::Kind::kMapping, Widen(name), kSize);
  ASSERT_NE(mine, nullptr);
  auto holder = ChildProcess::Start("mapping", name);
  ASSERT_EQ(holder->ReadLine(), "created 0 " + kZeroes);
  EXPECT_FALSE(mine->IsMarkHeld(0));
  holder->Send("mark 0");
  ASSERT_EQ(holder->ReadLine(), "marked 1");
  EXPECT_TRUE(mine->IsMarkHeld(0));
  EXPECT_FALSE(mine->IsMarkHeld(1));  // marks are independent
  holder->Send("unmark 0");
  ASSERT_EQ(holder->ReadLine(), "unmarked");
  EXPECT_FALSE(mine->IsMarkHeld(0));
}

// Within one process every object of the name sees the marks of every other, and its own.
TEST(SharedMemory, MarksWithinOneProcess) {
  const std::u16string name = Widen(UniqueName("marks"));
  const std::string object = SharedMemory::ObjectPath(SharedMemory::Kind::kMapping, name);
  auto a = SharedMemory::Open(SharedMemory::Kind::kMapping, name, kSize);
  auto b = SharedMemory::Open(SharedMemory::Kind::kMapping, name, kSize);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);

  ASSERT_TRUE(a->HoldMark(1));
  ASSERT_TRUE(a->HoldMark(1));  // holding twice is one hold
  EXPECT_TRUE(a->IsMarkHeld(1));
  EXPECT_TRUE(b->IsMarkHeld(1));
  ASSERT_TRUE(b->HoldMark(1));
  a->ReleaseMark(1);
  EXPECT_TRUE(a->IsMarkHeld(1));  // b still holds it
  b->ReleaseMark(1);
  EXPECT_FALSE(a->IsMarkHeld(1));
  EXPECT_FALSE(b->IsMarkHeld(1));

  // Destroying the holder drops its marks.
  ASSERT_TRUE(b->HoldMark(SharedMemory::kMaxMarks - 1));
  EXPECT_TRUE(a->IsMarkHeld(SharedMemory::kMaxMarks - 1));
  b.reset();
  EXPECT_FALSE(a->IsMarkHeld(SharedMemory::kMaxMarks - 1));

  EXPECT_FALSE(a->HoldMark(SharedMemory::kMaxMarks));
  EXPECT_FALSE(a->IsMarkHeld(SharedMemory::kMaxMarks));

  // Marks do not keep the object: the last close still removes it.
  ASSERT_TRUE(a->HoldMark(0));
  a.reset();
  EXPECT_FALSE(ObjectExists(object));
}

// Names belong to their user: each user's objects live in a folder of its own. What
// another user's killed process left under a name does not stand in our way, and what we
// hold does not stand in another user's.
TEST(SharedMemory, EachUserHasNamesOfItsOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run helpers under another user id";
  const std::string name = UniqueName("users");
  const std::string other_folder = ScratchRuntimeFolder::root() + "/other";
  ASSERT_EQ(mkdir(other_folder.c_str(), 0700), 0);
  ASSERT_EQ(chown(other_folder.c_str(), kOtherUser, kOtherUser), 0);
  const std::string as_other = std::to_string(kOtherUser) + " " + other_folder + " " + name;
  auto other = ChildProcess::Start("mapping-as", as_other);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(other->ReadLine(), "created 1 " + kZeroes);
  other->Send("write stale bytes!");
  ASSERT_EQ(other->ReadLine(), "written");
  other->Kill();

  auto mine = SharedMemory::Open(SharedMemory::Kind::kMapping, Widen(name), kSize);
  ASSERT_NE(mine, nullptr);
  EXPECT_TRUE(mine->created());
  EXPECT_EQ(Hex(mine->data(), kSize), kZeroes);
  std::memcpy(mine->data(), "root's bytes", kSize);

  // While we hold ours, the other user's next process starts its own afresh.
  auto next = ChildProcess::Start("mapping-as", as_other);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->ReadLine(), "created 1 " + kZeroes);
}

// Another user cannot make a name in our folder before us, nor replace one we hold.
TEST(SharedMemory, AnotherUserCannotTakeOurNames) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run helpers under another user id";
  const std::u16string name = Widen(UniqueName("squat"));
  auto first = SharedMemory::Open(SharedMemory::Kind::kMapping, u"bring-up", kSize);
  ASSERT_NE(first, nullptr);  // the folders exist now
  for (SharedMemory::Kind kind : {SharedMemory::Kind::kMapping, SharedMemory::Kind::kMutex}) {
    const std::string object = SharedMemory::ObjectPath(kind, name);
    auto squatter =
        ChildProcess::Start("make-file-as", std::to_string(kOtherUser) + " " + object);
    ASSERT_NE(squatter, nullptr);
    EXPECT_EQ(squatter->ReadLine(), "EACCES") << object;
    EXPECT_FALSE(ObjectExists(object));
  }
  auto mine = SharedMemory::Open(SharedMemory::Kind::kMapping, name, kSize);
  ASSERT_NE(mine, nullptr);
  EXPECT_TRUE(mine->created());
  platform::Mutex mutex(name);
  EXPECT_TRUE(mutex.ok());
}

// Where the runtime folder is in a shared folder (as /tmp/bidi-<uid> is in /tmp), another
// user may make it first: then no object can be opened, the error says access denied,
// and the folder's problem is one line that names it and says what to do.
TEST(SharedMemory, AFolderTakenByAnotherUserIsRefusedWithOneLine) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run helpers under another user id";
  const std::string shared = ScratchRuntimeFolder::root() + "/shared";
  ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const std::string folder = shared + "/bidi-0";
  auto squatter = ChildProcess::Start("make-folder-as", std::to_string(kOtherUser) + " " + folder);
  ASSERT_NE(squatter, nullptr);
  ASSERT_EQ(squatter->ReadLine(), "made");

  const std::string saved = std::getenv("BIDI_RPC_DIR");
  setenv("BIDI_RPC_DIR", folder.c_str(), 1);
  platform::SetLastError(platform::ERROR_SUCCESS);
  auto memory = SharedMemory::Open(SharedMemory::Kind::kMapping, Widen(UniqueName("taken")), kSize);
  const uint32_t error = platform::GetLastError();
  platform::Mutex mutex(Widen(UniqueName("taken")));
  const std::string problem = platform::RuntimeDirectoryProblem(folder);
  setenv("BIDI_RPC_DIR", saved.c_str(), 1);

  EXPECT_EQ(memory, nullptr);
  EXPECT_EQ(error, platform::ERROR_ACCESS_DENIED);
  EXPECT_FALSE(mutex.ok());
  EXPECT_EQ(mutex.error(), platform::ERROR_ACCESS_DENIED);
  EXPECT_EQ(problem.find('\n'), std::string::npos);
  EXPECT_NE(problem.find(folder), std::string::npos) << problem;
  EXPECT_NE(problem.find("another user (uid 65534)"), std::string::npos) << problem;
  EXPECT_NE(problem.find("BIDI_RPC_DIR"), std::string::npos) << problem;
}

}  // namespace
