// A soak of the whole service on loopback: one bidi-service process for a private copy of
// the simulated controller library (small delays, so calls overlap), twenty client
// processes that open sessions for several printers, queue random requests, read the
// pairs, test the connection, discover, fetch the printer description and close at random,
// while the driver now and then kills a client with SIGKILL and starts a new one. The
// driver samples the service's resident memory every two seconds.
//
// It passes when every call of every client that was not killed succeeded, the service
// kept its one process throughout, every session opened ended in it, its resident memory
// stayed flat after the warm-up (the first third of the run: the last third's largest
// sample is at most the first sample after the warm-up plus 1 MB or a tenth of it,
// whichever is larger; not in sanitized builds, see kSanitized), it stopped by itself
// once the clients were gone, with exit status 0, and its output holds nothing but its
// "Request to shutdown" lines (so a sanitizer's report fails the run).
//
// The run lasts BIDI_SOAK_SECONDS seconds (75 by default); the figures go to standard
// output. A long run by hand:
//   BIDI_SOAK_SECONDS=600 BIDI_TEST_DATA=tests/data build/tests/soak_soak_test
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/bidi_client.h"
#include "tests/rpc/rpc_fixture.h"
#include "tests/support_lib/child_process.h"
#include "tests/support_lib/sim_controller.h"
#include "tests/support_lib/test_data.h"

extern char** environ;

namespace {

using bidi_test::ChildProcess;
using bidi_test::ReadFileText;
using Clock = std::chrono::steady_clock;

constexpr int kClients = 20;
// A sanitizer's own bookkeeping (every distinct allocation stack, every thread the service
// ever ran) grows by a few MB a minute however sound the service is: in sanitized builds
// the resident memory is reported but not bounded; their leak checker watches instead.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
constexpr int kDefaultSeconds = 75;
constexpr char kAddress[] = "10.1.1.1";
constexpr char kRefusedAddress[] = "192.0.2.1";  // the controller refuses to connect
constexpr char kPrinter[] = "Demo Printer";
constexpr char kDiscovery[] = "Soak controller 127.0.0.1";
constexpr char kEndpointGuid[] = ":{01581BEB-3E9F-4a55-9C8B-E3EF66344B5E}";
// The printer descriptions the clients open; the first is also the one the controller
// serves, and the one whose keys the controller's features name.
const char* const kPrinterDescriptions[] = {
    "config/every_key_class.ppd", "config/full.ppd", "config/constraints_base.ppd",
    "session/controller_keys.ppd", "session/Ricoh-GX_E3350N_PXL.ppd"};

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

// One client process: its sessions and what it has done. Every failure is one line
// "fail WHAT: WHY"; after every session opened and every 25 calls a line "calls N S"
// (calls made, sessions opened); at the end "done N S".
class SoakClient {
 public:
  // parts: library, seed, fetch-file prefix, printer descriptions (the served one first).
  explicit SoakClient(const std::vector<std::string>& parts)
      : library_(parts[0]), random_(std::stoul(parts[1])),
        fetchPrefix_(parts[2] + parts[1] + "-"), served_(ReadFileText(parts[3])),
        printers_(parts.begin() + 3, parts.end()) {}

  int Run() {
    while (!StopAsked()) Step();
    while (!sessions_.empty()) Close(sessions_.size() - 1);
    std::printf("done %ld %d\n", calls_, opened_);
    return 0;
  }

 private:
  struct Session {
    BiDiClientSession* handle = nullptr;
    bool servedPrinter = false;  // the description whose keys the controller names
    bool reachable = true;       // the controller accepts its address
    std::string fetchTarget;
  };

  // Any input (or its end) asks the client to stop.
  static bool StopAsked() {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return poll(&input, 1, 0) != 0;
  }

  int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }

  // Counts a call; reports it when ok is false or the call did not reach the service.
  void Check(bool ok, const std::string& what) {
    if (++calls_ % 25 == 0) Progress();
    if (ok && BiDiClientLastError() == BIDI_CLIENT_OK) return;
    Say("fail " + what + ": " + BiDiClientLastErrorText());
  }
  void Progress() { Say("calls " + std::to_string(calls_) + " " + std::to_string(opened_)); }
  static void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }

  void Step() {
    const int choice = Pick(100);
    if (sessions_.empty() || (sessions_.size() < 2 && choice < 12)) return Open();
    Session& session = sessions_[Pick(static_cast<int>(sessions_.size()))];
    if (choice < 22) return Close(static_cast<size_t>(&session - sessions_.data()));
    if (choice < 47) return Request(session);
    if (choice < 72) return GetData(session);
    if (choice < 80) return IsConnected(session);
    if (choice < 88) return Discover(session);
    return FetchPrinterDescription(session, choice < 93);
  }

  void Open() {
    Session session;
    const int printer = Pick(static_cast<int>(printers_.size()));
    session.servedPrinter = printer == 0;
    session.reachable = Pick(10) != 0;
    session.fetchTarget = fetchPrefix_ + std::to_string(opened_) + ".ppd";
    session.handle = BiDiClientOpenU8(library_.c_str(), printers_[printer].c_str(),
                                      session.reachable ? kAddress : kRefusedAddress, kPrinter);
    Check(session.handle != nullptr, "open");
    if (session.handle == nullptr) return;
    sessions_.push_back(session);
    ++opened_;
    Progress();
  }

  void Close(size_t index) {
    BiDiClientClose(&sessions_[index].handle);
    if (++calls_ % 25 == 0) Progress();
    unlink(sessions_[index].fetchTarget.c_str());
    sessions_.erase(sessions_.begin() + static_cast<long>(index));
  }

  void Request(Session& session) {
    const int32_t mask = 1 + Pick(BIDI_REQUEST_ALL);
    Check(BiDiClientRequest(session.handle, mask) == 1, "request");
  }

  // Reads the pairs of some bits, requested or not. The features alone (a third of the
  // reads) are queued unless done, so on a reachable controller they hold its features;
  // for other masks the service may deliver nothing (a mask with bits done and others
  // never requested waits for nothing), so only the call itself must succeed.
  void GetData(Session& session) {
    const int32_t what = Pick(3) == 0 ? BIDI_REQUEST_FEATURES : 1 + Pick(BIDI_REQUEST_ALL);
    size_t size = 0;
    char* data = nullptr;
    BiDiClientGetDataU8(session.handle, what, &size, &data);
    const std::string pairs(data != nullptr ? data : "", size);
    BiDiClientFree(data);
    const bool features = session.servedPrinter && session.reachable &&
                          what == BIDI_REQUEST_FEATURES;
    Check(!features || pairs.find(std::string("*Duplex\0DuplexNoTumble\0", 23)) !=
                           std::string::npos,
          "get data " + std::to_string(what));
  }

  void IsConnected(Session& session) {
    Check(BiDiClientIsConnected(session.handle) == (session.reachable ? 1 : 0), "is connected");
  }

  // The discovery request is the server's: of the callers that join one request, one
  // harvests its text and the others get 0. A text that comes must be the controller's.
  void Discover(Session& session) {
    size_t size = 0;
    char* text = nullptr;
    const int done = BiDiClientDiscoverU8(session.handle, "first", "second", 7, &size, &text);
    const bool ok = done == 0 || (text != nullptr && std::string(text, size) == kDiscovery);
    BiDiClientFree(text);
    Check(ok, "discover");
  }

  // Fetches into the session's own file, waiting for it or (start_only) leaving the fetch
  // running for a later call or the close to await.
  void FetchPrinterDescription(Session& session, bool start_only) {
    const char* target = session.fetchTarget.c_str();
    if (start_only) {
      const int started = BiDiClientStartGetPPDU8(session.handle, target);
      Check(started == (session.reachable ? 1 : 0), "start fetch");
      return;
    }
    const int fetched = BiDiClientGetPPDU8(session.handle, target);
    Check(session.reachable ? fetched == 1 && ReadFileText(target) == served_ : fetched == 0,
          "fetch");
  }

  std::string library_;
  std::mt19937 random_;
  std::string fetchPrefix_;
  std::string served_;
  std::vector<std::string> printers_;
  std::vector<Session> sessions_;
  long calls_ = 0;
  int opened_ = 0;
};

// Helper process role. Argument: "library|seed|fetch-prefix|ppd|ppd...".
int RunSoakClient(const std::string& argument) {
  const std::vector<std::string> parts = Split(argument, '|');
  if (parts.size() < 4) return 2;
  return SoakClient(parts).Run();
}

const int kRoles = bidi_test::RunChildRoleIfAsked({{"soak-client", &RunSoakClient}});

int SoakSeconds() {
  const char* text = std::getenv("BIDI_SOAK_SECONDS");
  const int seconds = text != nullptr ? std::atoi(text) : 0;
  return seconds > 0 ? seconds : kDefaultSeconds;
}

// Resident memory of pid in kB, from /proc/<pid>/status; 0 when unreadable.
long ResidentKb(pid_t pid) {
  std::istringstream status(ReadFileText("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// A client process as the driver sees it.
struct Client {
  std::unique_ptr<ChildProcess> process;
  long calls = 0;  // as last reported
  long opened = 0;
  bool done = false;
};

// Starts clients and collects what they say.
class Driver {
 public:
  // arguments: the client's argument around its seed, "library|" and "|fetch-prefix|ppds".
  Driver(std::string before_seed, std::string after_seed)
      : beforeSeed_(std::move(before_seed)), afterSeed_(std::move(after_seed)) {}

  bool StartClient(Client* client) {
    client->process =
        ChildProcess::Start("soak-client", beforeSeed_ + std::to_string(nextSeed_++) + afterSeed_);
    client->calls = client->opened = 0;
    client->done = false;
    return client->process != nullptr;
  }

  // Takes what a client has said so far, waiting up to timeout_ms for its first line.
  void Drain(Client* client, int timeout_ms = 1) {
    while (std::optional<std::string> line = client->process->ReadLine(timeout_ms)) {
      timeout_ms = 1;
      if (line->starts_with("calls ") || line->starts_with("done ")) {
        std::istringstream figures(line->substr(5));
        figures >> client->calls >> client->opened;
        if (line->starts_with("done ")) {
          client->done = true;
          return;
        }
      } else {
        failures_.push_back(*line);
      }
    }
  }

  const std::vector<std::string>& failures() const { return failures_; }

 private:
  std::string beforeSeed_;
  std::string afterSeed_;
  unsigned nextSeed_ = 1;
  std::vector<std::string> failures_;
};

TEST(SoakTest, TwentyClientsOpenQueryFetchCloseAndGetKilled) {
  const int seconds = SoakSeconds();
  bidi_rpc_test::ScratchRpcDir rpc_dir;
  bidi_test::SimController sim("");
  // Private copies of the printer descriptions: the service writes its caches beside them.
  std::vector<std::string> printers;
  for (const char* name : kPrinterDescriptions) {
    printers.push_back(sim.File(std::to_string(printers.size()) + ".ppd"));
    std::ofstream(printers.back()) << bidi_test::ReadDataFile(name);
  }
  sim.WriteDescription(R"({
    "features": [["Duplex", "DuplexNoTumble"], ["QD Darkness", "4"]],
    "installables": [["QD_NUMCOPIES", "2"]],
    "defaults": [["QDNote", "Set by the controller"], ["QDScale", "200"]],
    "virtual_printers": {"Demo Printer": {"first": [["QDGamma", "1.5"]],
                                          "second": [["QDNote", "Second list"]]}},
    "email_ready": true,
    "discovery": {"text": ")" + std::string(kDiscovery) + R"("},
    "refuse_connect": [")" + std::string(kRefusedAddress) + R"("],
    "ppd": ")" + printers[0] + R"(",
    "delay_ms": {"QDServerConnect": 2, "QDServerGetFeaturesList": 5,
                 "QDServerGetMultipleDefaults": 5, "QDServerGetVPAttributes": 3,
                 "QDServerDiscover": 5, "QDServerGetPPD": 5}})");
  setenv("BIDI_WATCHDOG_PASS_MS", "200", 1);
  setenv("BIDI_IDLE_LIMIT_MS", "3000", 1);
  // Under AddressSanitizer freed memory waits in a quarantine of 256 MB, which the service
  // and every client would fill: a small one keeps twenty-one sanitized processes light
  // and their figures readable. Unsanitized programs ignore the variable.
  const char* asan_options = std::getenv("ASAN_OPTIONS");
  setenv("ASAN_OPTIONS",
         ((asan_options != nullptr ? std::string(asan_options) + ":" : std::string()) +
          "quarantine_size_mb=16")
             .c_str(),
         1);

  // The driver starts the one service itself, so it knows its process and its exit.
  const std::string log = sim.File("service.log");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const std::string service_program = BIDI_SERVICE_BINARY;
  std::vector<char*> argv = {const_cast<char*>(service_program.c_str()),
                             const_cast<char*>(sim.path().c_str()), nullptr};
  pid_t service = -1;
  ASSERT_EQ(posix_spawn(&service, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  const std::string socket = rpc_dir.dir() + "/" + sim.base() + kEndpointGuid;
  ASSERT_TRUE(bidi_rpc_test::WaitUntil([&] {
    struct stat info;
    return lstat(socket.c_str(), &info) == 0;
  }, 60000)) << ReadFileText(log);
  // Clients must find this service: one that tries to start another fails.
  setenv("BIDI_SERVICE", sim.File("no-second-service").c_str(), 1);

  std::string after_seed = "|" + sim.File("fetched-");
  for (const std::string& printer : printers) after_seed += "|" + printer;
  Driver driver(sim.path() + "|", after_seed);
  std::vector<Client> clients(kClients);
  for (Client& client : clients) ASSERT_TRUE(driver.StartClient(&client));

  std::mt19937 random(7);
  auto between = [&](int low_ms, int high_ms) {
    return std::chrono::milliseconds(std::uniform_int_distribution<int>(low_ms, high_ms)(random));
  };
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  auto next_sample = start;
  auto next_kill = start + between(2000, 5000);
  std::vector<std::pair<double, long>> samples;  // seconds since the start, kB
  long killed_calls = 0, killed_opened = 0;
  int kills = 0;
  bool service_ended = false;
  while (Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (Client& client : clients) driver.Drain(&client);
    if (waitpid(service, nullptr, WNOHANG) != 0) {
      service_ended = true;
      break;
    }
    const auto now = Clock::now();
    if (now >= next_sample) {
      samples.emplace_back(std::chrono::duration<double>(now - start).count(), ResidentKb(service));
      next_sample += std::chrono::seconds(2);
    }
    if (now >= next_kill) {
      Client& victim = clients[random() % clients.size()];
      victim.process->Kill();
      driver.Drain(&victim);  // what it said before it died is still in the pipe
      killed_calls += victim.calls;
      killed_opened += victim.opened;
      ++kills;
      ASSERT_TRUE(driver.StartClient(&victim));
      next_kill = now + between(2000, 5000);
    }
  }
  ASSERT_FALSE(service_ended) << "the service ended during the run:\n" << ReadFileText(log);

  // Every client stops, closing its sessions; then the service stops by itself.
  for (Client& client : clients) client.process->Send("stop");
  long calls = killed_calls, opened = killed_opened;
  int unfinished = 0;
  for (Client& client : clients) {
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (!client.done && Clock::now() < deadline) driver.Drain(&client, 1000);
    if (!client.done) ++unfinished;
    calls += client.calls;
    opened += client.opened;
    client.process.reset();
  }
  int status = -1;
  const auto exit_deadline = Clock::now() + std::chrono::seconds(120);
  while (waitpid(service, &status, WNOHANG) == 0) {
    if (Clock::now() > exit_deadline) {
      kill(service, SIGKILL);
      waitpid(service, nullptr, 0);
      status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const double stop_seconds =
      std::chrono::duration<double>(Clock::now() - end).count();

  // Resident memory after the warm-up (the first third of the run).
  const double warm = seconds / 3.0;
  long baseline = 0, low = 0, high = 0, last_third_high = 0;
  for (const auto& [at, kb] : samples) {
    if (at < warm) continue;
    if (baseline == 0) baseline = low = high = kb;
    low = std::min(low, kb);
    high = std::max(high, kb);
    if (at >= 2 * warm) last_third_high = std::max(last_third_high, kb);
  }
  const long margin = std::max(1024L, baseline / 10);  // 1 MB or a tenth

  const std::string output = ReadFileText(log);
  size_t shutdowns = 0;
  std::string other_output;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line == "Request to shutdown") {
      ++shutdowns;
    } else {
      other_output += line + "\n";
    }
  }

  std::string exit = "none";
  if (status >= 0 && WIFEXITED(status)) exit = "status " + std::to_string(WEXITSTATUS(status));
  if (status >= 0 && WIFSIGNALED(status)) exit = "signal " + std::to_string(WTERMSIG(status));
  std::printf("soak: %d s, %d clients, %ld calls, %d kills, %ld sessions opened, %zu ended\n",
              seconds, kClients, calls, kills, opened, shutdowns);
  std::printf("soak: service %d, resident kB after warm-up: first %ld, min %ld, max %ld, "
              "last third max %ld (bound %ld%s); %zu samples:",
              static_cast<int>(service), baseline, low, high, last_third_high,
              baseline + margin, kSanitized ? ", not applied: sanitized build" : "",
              samples.size());
  for (const auto& [at, kb] : samples) std::printf(" %.0fs=%ld", at, kb);
  std::printf("\nsoak: service exit %s, %.1f s after the run\n", exit.c_str(), stop_seconds);

  const std::vector<std::string>& failures = driver.failures();
  for (size_t i = 0; i < failures.size() && i < 20; ++i) ADD_FAILURE() << failures[i];
  EXPECT_EQ(failures.size(), 0u) << "calls that failed (the first 20 above)";
  EXPECT_EQ(unfinished, 0);
  EXPECT_GT(calls, 0);
  // Every session ended in the service, closed or run down; a client killed between its
  // open and its report may have opened one more than it said.
  EXPECT_GE(static_cast<long>(shutdowns), opened);
  EXPECT_LE(static_cast<long>(shutdowns), opened + kills);
  ASSERT_GE(status, 0) << "the service did not stop by itself";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error",
                             "ThreadSanitizer"}) {
    EXPECT_EQ(output.find(report), std::string::npos) << report << " in the service's output";
  }
  EXPECT_EQ(other_output, "") << "the service's output holds more than its shutdown lines";
  ASSERT_GT(baseline, 0) << "no sample after the warm-up";
  if (!kSanitized) {
    EXPECT_LE(last_third_high, baseline + margin) << "resident memory grew after the warm-up";
  }
  unsetenv("BIDI_SERVICE");
}

}  // namespace
