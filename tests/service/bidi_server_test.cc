#include "service/bidi_server.h"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/tick.h"
#include "support/sleep.h"
#include "tests/support_lib/child_process.h"
#include "tests/support_lib/sim_controller.h"

namespace {

using bidi_test::ChildProcess;
using bidi_test::SimController;
using service::CBiDiServer;
using service::CBiDiShare;

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

bool IsLoaded(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

// The registry's counts as a server reads them, under the registry mutex.
uint32_t ServerInstances(const std::string& libraryPath) {
  support::AutoMutex registryMutex(service::kRegistryMutexName);
  CBiDiShare share(service::kRegistryGuid, Wide(libraryPath).c_str());
  support::AutoLock hold(registryMutex);
  return share.ServerInstanceCount();
}

size_t CountLines(const std::string& text, const std::string& line) {
  size_t count = 0;
  for (size_t at = text.find(line + "\n"); at != std::string::npos; at = text.find(line + "\n", at + 1)) {
    if (at == 0 || text[at - 1] == '\n') ++count;
  }
  return count;
}

// Helper role: a server for the library at path in a process of its own. Reports
// "exports=<0|1> loaded=<0|1> count=<n>" and lives until its input ends.
int SecondServerRole(const std::string& path) {
  {
    CBiDiServer server(Wide(path).c_str());
    uint32_t count;
    {
      support::AutoLock hold(server.RegistryMutex());
      count = server.Registry().ServerInstanceCount();
    }
    std::printf("exports=%d loaded=%d count=%u\n", server.Exports() != nullptr ? 1 : 0,
                IsLoaded(path) ? 1 : 0, count);
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
    }
  }
  return 0;
}

// Helper role: the process's server singleton. Reports "same=<0|1> exports=<0|1>", then
// initialises the library and leaves through exit(), which destroys the singleton.
int SingletonRole(const std::string& path) {
  service::CBiDiServer* server = service::GetServer(Wide(path).c_str());
  const bool same = server != nullptr && service::GetServer() == server &&
                    service::GetServer(u"/elsewhere/other.so") == server;
  std::printf("same=%d exports=%d\n", same ? 1 : 0,
              server != nullptr && server->Exports() != nullptr ? 1 : 0);
  std::fflush(stdout);
  if (server != nullptr) server->InitializeLibrary();
  std::exit(0);
}

// Helper role: a client process registered with the library at path. Reports
// "registered <count>" and lives until its input ends (or it is killed).
int RegisteredClientRole(const std::string& path) {
  support::AutoMutex registryMutex(service::kRegistryMutexName);
  CBiDiShare share(service::kRegistryGuid, Wide(path).c_str());
  uint32_t count;
  {
    support::AutoLock hold(registryMutex);
    count = share.RegisterClient();
  }
  std::printf("registered %u\n", count);
  std::fflush(stdout);
  char line[64];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
  }
  support::AutoLock hold(registryMutex);
  share.UnregisterClient();
  return 0;
}

const int kRoles = bidi_test::RunChildRoleIfAsked({
    {"second_server", &SecondServerRole},
    {"singleton", &SingletonRole},
    {"registered_client", &RegisteredClientRole},
});

TEST(BiDiServerTest, LoadsTheLibraryAndCountsItsInstanceForItsLife) {
  SimController sim("");
  {
    CBiDiServer server(sim.widePath().c_str());
    ASSERT_NE(server.Exports(), nullptr);
    EXPECT_TRUE(IsLoaded(sim.path()));
    EXPECT_EQ(std::u16string(server.Registry().Name()),
              Wide(sim.base() + ":") + service::kRegistryGuid);
    EXPECT_EQ(ServerInstances(sim.path()), 1u);
    EXPECT_EQ(*server.LibraryContext(), nullptr);
  }
  EXPECT_FALSE(IsLoaded(sim.path()));
  // The registry is gone with its last holder; a new one starts at 0.
  EXPECT_EQ(ServerInstances(sim.path()), 0u);
}

TEST(BiDiServerTest, AMissingOrIncompleteLibraryLeavesNoEntryPointsButIsCounted) {
  SimController sim("");
  SimController incomplete("", "libbidi-sim-no-QDServerGetPPD.so");
  const std::string paths[] = {sim.File(sim.base() + "-absent.so"), incomplete.path()};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    CBiDiServer server(Wide(path).c_str());
    EXPECT_EQ(server.Exports(), nullptr);
    EXPECT_FALSE(server.InitializeLibrary());
    EXPECT_EQ(ServerInstances(path), 1u);
  }
  CBiDiServer nameless(nullptr);
  EXPECT_EQ(nameless.Exports(), nullptr);
  EXPECT_EQ(nameless.Registry().Name(), nullptr);
}

TEST(BiDiServerTest, ASecondServerProcessLoadsNoLibraryAndCountsItselfWhileItLives) {
  SimController sim("");
  CBiDiServer first(sim.widePath().c_str());
  ASSERT_NE(first.Exports(), nullptr);
  {
    std::unique_ptr<ChildProcess> second = ChildProcess::Start("second_server", sim.path());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->ReadLine(), "exports=0 loaded=0 count=2");
    EXPECT_EQ(ServerInstances(sim.path()), 2u);
  }  // its input ends, it destroys its server and exits
  EXPECT_EQ(ServerInstances(sim.path()), 1u);
  EXPECT_NE(first.Exports(), nullptr);
}

TEST(BiDiServerTest, AKilledServerProcessDoesNotKeepTheNextFromLoadingTheLibrary) {
  SimController sim("");
  // A registered client keeps the registry open across the servers' lives.
  support::AutoMutex registryMutex(service::kRegistryMutexName);
  CBiDiShare client(service::kRegistryGuid, sim.widePath().c_str());
  {
    support::AutoLock hold(registryMutex);
    ASSERT_EQ(client.RegisterClient(), 1u);
  }
  std::unique_ptr<ChildProcess> killed = ChildProcess::Start("second_server", sim.path());
  ASSERT_TRUE(killed);
  ASSERT_EQ(killed->ReadLine(), "exports=1 loaded=1 count=1");
  killed->Kill();

  CBiDiServer next(sim.widePath().c_str());
  EXPECT_NE(next.Exports(), nullptr);
  support::AutoLock hold(registryMutex);
  EXPECT_EQ(client.ServerInstanceCount(), 1u);
  EXPECT_EQ(client.RegisteredClientCount(), 1u);
  client.UnregisterClient();
}

TEST(BiDiServerTest, TheSingletonIsMadeOnceAndDestroyedAtProcessExit) {
  SimController sim(R"({"call_log": "calls.log"})");
  // Holding the registry open keeps it, so the count left at exit can be read.
  CBiDiShare holder(service::kRegistryGuid, sim.widePath().c_str());
  {
    std::unique_ptr<ChildProcess> child = ChildProcess::Start("singleton", sim.path());
    ASSERT_TRUE(child);
    EXPECT_EQ(child->ReadLine(), "same=1 exports=1");
    EXPECT_EQ(child->ReadLine(), std::nullopt);  // it has exited
  }
  EXPECT_EQ(ServerInstances(sim.path()), 0u);
  EXPECT_EQ(bidi_test::ReadFileText(sim.File("calls.log")),
            "QDServerInitialize\nQDServerTerminate\n");
}

TEST(BiDiServerTest, AFailedInitialisationIsTriedAgainAndTerminationFollowsSuccess) {
  SimController sim("");
  {
    CBiDiServer server(sim.widePath().c_str());
    ASSERT_NE(server.Exports(), nullptr);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(server.InitializeLibrary());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot read"), std::string::npos);
    sim.WriteDescription(R"({"call_log": "calls.log"})");
    EXPECT_TRUE(server.InitializeLibrary());
    EXPECT_TRUE(server.InitializeLibrary());
    EXPECT_NE(*server.LibraryContext(), nullptr);
  }
  EXPECT_EQ(bidi_test::ReadFileText(sim.File("calls.log")),
            "QDServerInitialize\nQDServerTerminate\n");
}

// --- Discovery ---

// Waits (generously) until the call log holds line.
bool AwaitLogLine(const SimController& sim, const std::string& line) {
  for (int waited = 0; waited < 30000; waited += 10) {
    if (CountLines(bidi_test::ReadFileText(sim.File("calls.log")), line) > 0) return true;
    support::SleepMs(10);
  }
  return false;
}

TEST(BiDiServerTest, ARequestStaysCurrentUntilItIsHarvested) {
  SimController sim(R"({"call_log": "calls.log",
                        "discovery": {"text": "found", "bom": true}})");
  CBiDiServer server(sim.widePath().c_str());
  // The same strings join the request whatever the integer; other strings are refused.
  EXPECT_EQ(server.StartDiscover(u"net", u"all", 1), 1);
  EXPECT_EQ(server.StartDiscover(u"net", u"all", 2), 1);
  EXPECT_EQ(server.StartDiscover(u"net", u"ALL", 1), 0);
  // Also once it has finished, until it is harvested.
  ASSERT_TRUE(AwaitLogLine(sim, "QDServerFreeDiscover"));
  EXPECT_EQ(server.StartDiscover(u"other", u"all", 1), 0);

  uint32_t size = 0;
  char* data = nullptr;
  ASSERT_EQ(server.Discover(u"net", u"all", 3, &size, &data), 1);
  EXPECT_EQ(std::string(data, size), "\xEF\xBB\xBF" "found");
  delete[] data;
  // One thread, one library call, with the strings and integer of the first start.
  const std::string log = bidi_test::ReadFileText(sim.File("calls.log"));
  EXPECT_EQ(CountLines(log, "QDServerDiscover net|all|1"), 1u) << log;
  EXPECT_EQ(log.find("QDServerDiscover net|all|2"), std::string::npos) << log;

  // Harvested: other strings may start a request now.
  ASSERT_EQ(server.Discover(u"other", u"all", 1, &size, &data), 1);
  delete[] data;
}

// A finished request that nobody harvests gives way to other strings once it has waited
// the hold time (by the server's clock, here one that wraps around 2^32 meanwhile).
TEST(BiDiServerTest, AFinishedRequestNobodyHarvestsGivesWayAfterTheHoldTime) {
  SimController sim(R"({"call_log": "calls.log", "discovery": {"text": "found"}})");
  std::atomic<uint32_t> tick{0xFFFFFF00u};
  service::ServerOptions options;
  options.discoveryHoldMs = 60000;
  options.tickSource = [&tick] { return tick.load(); };
  CBiDiServer server(sim.widePath().c_str(), options);
  ASSERT_EQ(server.StartDiscover(u"A", u"a", 0), 1);
  ASSERT_TRUE(AwaitLogLine(sim, "QDServerFreeDiscover"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // past the thread's end

  tick += 59999;
  EXPECT_EQ(server.StartDiscover(u"B", u"b", 0), 0);
  EXPECT_EQ(server.StartDiscover(u"A", u"a", 0), 1);  // joining does not restart the time
  tick += 1;
  uint32_t size = 0;
  char* data = nullptr;
  ASSERT_EQ(server.Discover(u"B", u"b", 5, &size, &data), 1);
  EXPECT_EQ(std::string(data, size), "found");
  delete[] data;
  // A's result went with it: A is asked for afresh.
  ASSERT_EQ(server.Discover(u"A", u"a", 6, &size, &data), 1);
  delete[] data;
  const std::string log = bidi_test::ReadFileText(sim.File("calls.log"));
  EXPECT_EQ(CountLines(log, "QDServerDiscover A|a|0"), 1u) << log;
  EXPECT_EQ(CountLines(log, "QDServerDiscover B|b|5"), 1u) << log;
  EXPECT_EQ(CountLines(log, "QDServerDiscover A|a|6"), 1u) << log;
}

TEST(BiDiServerTest, TwoCallersWaitingForOneRequestShareOneResult) {
  SimController sim(R"({"call_log": "calls.log", "discovery": {"text": "once"},
                        "delay_ms": {"QDServerDiscover": 1500}})");
  CBiDiServer server(sim.widePath().c_str());
  std::atomic<int> results{0}, successes{0};
  auto caller = [&] {
    uint32_t size = 0;
    char* data = nullptr;
    if (server.Discover(u"a", u"b", 0, &size, &data) == 1) {
      ++successes;
      EXPECT_EQ(std::string(data, size), "once");
    } else {
      EXPECT_EQ(data, nullptr);
      EXPECT_EQ(size, 0u);
    }
    delete[] data;
    ++results;
  };
  std::thread one(caller), two(caller);
  one.join();
  two.join();
  EXPECT_EQ(results.load(), 2);
  // Both joined the one request (the library was asked once) and one of them harvested it.
  ASSERT_EQ(CountLines(bidi_test::ReadFileText(sim.File("calls.log")), "QDServerDiscover a|b|0"), 1u);
  EXPECT_EQ(successes.load(), 1);
}

TEST(BiDiServerTest, EmptyAndFailedResults) {
  SimController sim(R"({"discovery": {"text": ""}})");
  CBiDiServer server(sim.widePath().c_str());
  uint32_t size = 99;
  char* data = nullptr;
  // Zero bytes are a result.
  ASSERT_EQ(server.Discover(u"a", u"b", 0, &size, &data), 1);
  EXPECT_EQ(size, 0u);
  EXPECT_NE(data, nullptr);
  delete[] data;

  SimController failing(R"({"fail": ["QDServerDiscover"]})");
  CBiDiServer failingServer(failing.widePath().c_str());
  EXPECT_EQ(failingServer.Discover(u"a", u"b", 0, &size, &data), 0);
  EXPECT_EQ(data, nullptr);
  // The failed request was harvested like any other.
  EXPECT_EQ(failingServer.StartDiscover(u"c", u"d", 0), 1);

  // Without a library a request ends with no result. (Missing libraries are named after
  // the copy, so that tests running at once never share their registry.)
  CBiDiServer noLibrary(Wide(sim.File(sim.base() + "-absent.so")).c_str());
  EXPECT_EQ(noLibrary.Discover(u"a", u"b", 0, &size, &data), 0);
}

TEST(BiDiServerTest, DestructionEndsARequestThatIsStillRunning) {
  SimController sim(R"({"call_log": "calls.log", "discovery": {"text": "late"},
                        "delay_ms": {"QDServerDiscover": 300}})");
  {
    CBiDiServer server(sim.widePath().c_str());
    EXPECT_EQ(server.StartDiscover(u"a", u"b", 0), 1);
  }
  EXPECT_EQ(bidi_test::ReadFileText(sim.File("calls.log")),
            "QDServerInitialize\nQDServerDiscover a|b|0\nQDServerFreeDiscover\nQDServerTerminate\n");
}

// --- Idle watchdog ---

class FakeListener : public service::ListenerControl {
 public:
  explicit FakeListener(int refusals = 0) : refusals_(refusals) {}
  bool StopListening() override { return ++stops_ > refusals_; }
  void UnregisterInterfaces() override { ++unregistrations_; }
  int stops() const { return stops_; }
  int unregistrations() const { return unregistrations_; }

 private:
  const int refusals_;
  std::atomic<int> stops_{0};
  std::atomic<int> unregistrations_{0};
};

// A server whose watchdog reads a clock the test sets, and the registry as a client
// process sees it.
class WatchdogTest : public testing::Test {
 protected:
  WatchdogTest()
      : server_(sim_.widePath().c_str(), Options()),
        client_(service::kRegistryGuid, sim_.widePath().c_str()) {}

  service::ServerOptions Options() {
    service::ServerOptions options;
    options.watchdogPeriodMs = 1;
    options.tickSource = [this] { return now_.load(); };
    return options;
  }

  SimController sim_{""};
  std::atomic<uint32_t> now_{0};
  CBiDiServer server_;
  CBiDiShare client_;
};

TEST_F(WatchdogTest, StopsAtSixtySecondsOfIdlenessAlsoAcrossATickWrap) {
  struct Case {
    uint32_t lastActivity;
    uint32_t now;
    bool stops;
  } cases[] = {
      {1000, 1000 + 59999, false},
      {1000, 1000 + 60000, true},
      {0xFFFFFFFFu - 9, 59989, false},  // 59 999 ms across the wrap
      {0xFFFFFFFFu - 9, 59990, true},   // 60 000 ms across the wrap
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lastActivity << " -> " << c.now);
    FakeListener listener;
    client_.SetLastActivityTick(c.lastActivity);
    now_ = c.now;
    EXPECT_EQ(server_.WatchdogPass(listener), c.stops);
    EXPECT_EQ(listener.stops(), c.stops ? 1 : 0);
    EXPECT_EQ(listener.unregistrations(), c.stops ? 1 : 0);
  }
}

TEST_F(WatchdogTest, ARegisteredClientKeepsTheServiceListening) {
  client_.SetLastActivityTick(0);
  now_ = 600000;
  FakeListener listener;
  {
    support::AutoLock hold(server_.RegistryMutex());
    client_.RegisterClient();
  }
  EXPECT_FALSE(server_.WatchdogPass(listener));
  EXPECT_EQ(listener.stops(), 0);
  {
    support::AutoLock hold(server_.RegistryMutex());
    client_.UnregisterClient();
  }
  EXPECT_TRUE(server_.WatchdogPass(listener));
}

TEST_F(WatchdogTest, AKilledClientDoesNotKeepTheServiceListening) {
  client_.SetLastActivityTick(0);
  now_ = 600000;
  FakeListener listener;
  std::unique_ptr<ChildProcess> client = ChildProcess::Start("registered_client", sim_.path());
  ASSERT_TRUE(client);
  ASSERT_EQ(client->ReadLine(), "registered 1");
  EXPECT_FALSE(server_.WatchdogPass(listener));
  // Killed while registered: its count stays in the record, which this test keeps open,
  // but nobody backs it any more.
  client->Kill();
  // The next registration counts from 0, and only it keeps the service listening.
  {
    support::AutoLock hold(server_.RegistryMutex());
    EXPECT_EQ(client_.RegisterClient(), 1u);
  }
  EXPECT_FALSE(server_.WatchdogPass(listener));
  {
    support::AutoLock hold(server_.RegistryMutex());
    EXPECT_EQ(client_.UnregisterClient(), 0u);
  }
  EXPECT_TRUE(server_.WatchdogPass(listener));
}

TEST_F(WatchdogTest, TheThreadPassesUntilTheListenerStops) {
  client_.SetLastActivityTick(0);
  now_ = 60000;
  // Refused stops are tried again at the next pass; interfaces go only after a stop.
  FakeListener listener(/*refusals=*/3);
  std::unique_ptr<platform::Thread> watchdog = server_.StartIdleWatchdog(listener);
  ASSERT_TRUE(watchdog);
  watchdog->Join();
  EXPECT_EQ(watchdog->ExitCode(), 0u);
  EXPECT_EQ(listener.stops(), 4);
  EXPECT_EQ(listener.unregistrations(), 1);
}

}  // namespace
