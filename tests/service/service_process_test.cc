// The bidi-service process end to end: started with a private copy of the simulated
// controller library in a scratch RPC directory, called through the BiDiRpc client stubs,
// and left to stop by itself. The watchdog's periods are shortened through the
// environment (BIDI_WATCHDOG_PASS_MS, BIDI_IDLE_LIMIT_MS).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/bidi_rpc_client.h"
#include "service/bidi_rpc_interface_def.h"
#include "platform/file.h"
#include "platform/shared_memory.h"
#include "service/bidi_share.h"
#include "session/bidi_connection.h"
#include "session/bidi_request.h"
#include "support/auto_mutex.h"
#include "support/sleep.h"
#include "tests/support_lib/child_process.h"
#include "tests/support_lib/sim_controller.h"
#include "tests/support_lib/test_data.h"
#include "tests/support_lib/wait_until.h"

extern char** environ;

namespace {

using bidi_rpc::BiDiRpcClient;
using bidi_test::ChildProcess;
using bidi_test::SimController;
using Clock = std::chrono::steady_clock;

constexpr int kPassMs = 200;
constexpr int kIdleLimitMs = 1000;
// Generous bounds for a loaded machine: nothing here measures speed.
constexpr int kStartWaitMs = 60000;
constexpr int kExitWaitMs = 60000;

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The endpoint (and registry name) of a library file.
std::string EndpointOf(const std::string& libraryPath) {
  service::CBiDiShare share(service::kRegistryGuid, Wide(libraryPath).c_str());
  return share.Name() != nullptr ? platform::Utf8Path(share.Name()) : std::string();
}

size_t CountLines(const std::string& text, const std::string& line) {
  size_t count = 0;
  for (size_t at = 0; (at = text.find(line + "\n", at)) != std::string::npos; at += line.size()) {
    if (at == 0 || text[at - 1] == '\n') ++count;
  }
  return count;
}

// A client registered in the library's registry, as a client process keeps one while it
// uses the service: the service does not stop while it is registered.
class RegisteredClient {
 public:
  explicit RegisteredClient(const std::string& libraryPath)
      : mutex_(service::kRegistryMutexName),
        share_(service::kRegistryGuid, Wide(libraryPath).c_str()) {
    support::AutoLock hold(mutex_);
    registered_ = share_.RegisterClient() != 0;
    share_.RefreshActivity();
  }
  ~RegisteredClient() { Unregister(); }
  bool registered() const { return registered_; }
  void Unregister() {
    if (!registered_) return;
    support::AutoLock hold(mutex_);
    share_.UnregisterClient();
    share_.RefreshActivity();
    registered_ = false;
  }

 private:
  support::AutoMutex mutex_;
  service::CBiDiShare share_;
  bool registered_ = false;
};

// Connects to endpoint, retrying until the service listens (or the bound passes).
std::unique_ptr<BiDiRpcClient> ConnectWhenReady(const std::string& endpoint) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(kStartWaitMs);
  for (;;) {
    std::unique_ptr<BiDiRpcClient> client;
    if (BiDiRpcClient::Connect(endpoint, {}, &client) == rpc::kOk) return client;
    if (Clock::now() > deadline) return nullptr;
    support::SleepMs(50);
  }
}

// How a service process's standard descriptors are set up.
enum class Stdio {
  kPipe,               // standard output on a pipe that the test reads
  kPipeWithoutReader,  // standard output on a pipe whose reader is closed at once
  kStdoutClosed,       // descriptor 1 closed
  kClosed,             // descriptors 0, 1 and 2 closed
};

// One bidi-service process with its standard output on a pipe. Killed if it is still
// running when the object goes.
class ServiceProcess {
 public:
  // Starts the service with args (none, or the library) and the environment of this
  // process plus extra.
  ServiceProcess(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& extra, Stdio stdio = Stdio::kPipe) {
    std::vector<std::string> argv_text{BIDI_SERVICE_BINARY};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<std::string> env_text;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text(*entry);
      if (extra.count(text.substr(0, text.find('='))) == 0) env_text.push_back(text);
    }
    for (const auto& [name, value] : extra) env_text.push_back(name + "=" + value);
    std::vector<char*> argv, envp;
    for (std::string& text : argv_text) argv.push_back(text.data());
    for (std::string& text : env_text) envp.push_back(text.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdio == Stdio::kClosed) {
      for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addclose(&actions, fd);
    } else if (stdio == Stdio::kStdoutClosed) {
      posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
    } else {
      posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    }
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    output_fd_ = pipe_fds[0];
    if (stdio == Stdio::kPipeWithoutReader) {
      close(output_fd_);
      output_fd_ = -1;
    }
  }
  ~ServiceProcess() {
    if (pid_ > 0 && !exit_status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (output_fd_ >= 0) close(output_fd_);
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The exit code once the process has ended within timeout_ms; -1 for a signal.
  std::optional<int> WaitForExit(int timeout_ms = kExitWaitMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!exit_status_) {
      int status = 0;
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        exited_at_ = Clock::now();
      } else if (Clock::now() > deadline) {
        return std::nullopt;
      } else {
        support::SleepMs(20);
      }
    }
    return exit_status_;
  }
  Clock::time_point exited_at() const { return exited_at_; }

  // Everything the process wrote to its standard output; call once it has ended.
  std::string Output() {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(output_fd_, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    return text;
  }

 private:
  pid_t pid_ = -1;
  int output_fd_ = -1;
  std::optional<int> exit_status_;
  Clock::time_point exited_at_;
};

// Helper role: a client process of the library at path that registers itself, opens two
// sessions through the service, reports "opened <n>" and then waits to be killed.
int SessionClientRole(const std::string& path) {
  RegisteredClient registration(path);
  std::unique_ptr<BiDiRpcClient> client = ConnectWhenReady(EndpointOf(path));
  int opened = 0;
  std::vector<rpc::ContextHandle> sessions(2);
  for (rpc::ContextHandle& session : sessions) {
    if (client && client->BiDiOpen(u"/nonexistent/printer.ppd", u"printer.example", u"vp",
                                   &session) == rpc::kOk &&
        !session.IsNull()) {
      ++opened;
      client->BiDiRequest(session, session::BIDI_REQ_CONNECT);
    }
  }
  std::printf("opened %d\n", opened);
  std::fflush(stdout);
  char line[64];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
  }
  return 0;
}

const int kRoles = bidi_test::RunChildRoleIfAsked({{"session_client", &SessionClientRole}});

// A private library copy with a description, a scratch RPC directory beside it (also
// for this process's client calls) and the shortened watchdog.
class ServiceProcessTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(bidi_test::DataPath("session/controller_keys.ppd"),
                               sim_.File("printer.ppd"));
    setenv("BIDI_RPC_DIR", rpc_dir_.c_str(), 1);
    endpoint_ = EndpointOf(sim_.path());
    ASSERT_FALSE(endpoint_.empty());
  }
  void TearDown() override { unsetenv("BIDI_RPC_DIR"); }

  std::map<std::string, std::string> Environment() const {
    return {{"BIDI_RPC_DIR", rpc_dir_},
            {"BIDI_SIM_CONTROLLER", sim_.descriptionPath()},
            {"BIDI_WATCHDOG_PASS_MS", std::to_string(kPassMs)},
            {"BIDI_IDLE_LIMIT_MS", std::to_string(kIdleLimitMs)}};
  }
  std::unique_ptr<ServiceProcess> Start(const std::string& library, Stdio stdio = Stdio::kPipe) {
    auto process = std::make_unique<ServiceProcess>(std::vector<std::string>{library},
                                                    Environment(), stdio);
    EXPECT_TRUE(process->started());
    return process;
  }
  // The file of the library's registry record (the shared memory the service and its
  // clients map).
  std::string RegistryRecordPath() const {
    return platform::SharedMemory::ObjectPath(platform::SharedMemory::Kind::kMapping,
                                              Wide(endpoint_));
  }
  // Opens a session, checks that it connects, and closes it again.
  void OpenAndClose(BiDiRpcClient& client) {
    rpc::ContextHandle session;
    ASSERT_EQ(client.BiDiOpen(u"/x.ppd", u"printer.example", u"vp", &session), rpc::kOk);
    ASSERT_FALSE(session.IsNull());
    int32_t connected = 0;
    ASSERT_EQ(client.BiDiIsConnected(session, &connected), rpc::kOk);
    EXPECT_EQ(connected, 1);
    ASSERT_EQ(client.BiDiClose(&session), rpc::kOk);
  }
  bool EndpointExists() const {
    struct stat info;
    return stat((rpc_dir_ + "/" + endpoint_).c_str(), &info) == 0;
  }

  SimController sim_{R"({"features": [["Duplex", "DuplexNoTumble"], ["Media Type", "Glossy"]],
                         "installables": [["Tray3", "True"]],
                         "email_ready": true,
                         "defaults": [["Media Type", "Plain"]],
                         "virtual_printers": {"vp": {"first": [["Duplex", "None"]],
                                                     "second": [["Tray3", "False"]]}},
                         "discovery": {"text": "Demo", "bom": true},
                         "ppd": "printer.ppd"})"};
  const std::string rpc_dir_ = sim_.File("rpc");
  std::string endpoint_;
};

TEST_F(ServiceProcessTest, ServesEveryRequestThenStopsWhenItsClientsAreGone) {
  RegisteredClient registration(sim_.path());
  ASSERT_TRUE(registration.registered());
  auto service = Start(sim_.path());
  std::unique_ptr<BiDiRpcClient> client = ConnectWhenReady(endpoint_);
  ASSERT_NE(client, nullptr);

  rpc::ContextHandle session;
  ASSERT_EQ(client->BiDiOpen(Wide(sim_.File("printer.ppd")), u"printer.example", u"vp", &session),
            rpc::kOk);
  ASSERT_FALSE(session.IsNull());
  client->BiDiRequest(session, session::BIDI_REQ_ALL);
  // Every bit on its own, then all together: each array ends with its one final NUL.
  size_t total = 0;
  for (uint32_t bit = session::BIDI_REQ_FEATURES; bit <= session::BIDI_REQ_VP_SECOND; bit <<= 1) {
    int32_t result = -1;
    std::vector<char16_t> data;
    ASSERT_EQ(client->BiDiGetData(session, static_cast<int32_t>(bit), &result, &data), rpc::kOk);
    EXPECT_EQ(result, 1) << "bit " << bit;
    ASSERT_FALSE(data.empty()) << "bit " << bit;
    EXPECT_EQ(data.back(), u'\0');
    total += data.size() - 1;
  }
  int32_t result = -1;
  std::vector<char16_t> all;
  ASSERT_EQ(client->BiDiGetData(session, session::BIDI_REQ_ALL, &result, &all), rpc::kOk);
  EXPECT_EQ(result, 1);
  // Keys delivered by several requests appear once in the whole.
  EXPECT_GT(all.size(), 1u);
  EXPECT_LE(all.size(), total + 1);
  const std::u16string text(all.begin(), all.end());
  EXPECT_NE(text.find(std::u16string(u"*Duplex\0", 8)), std::u16string::npos);

  ASSERT_EQ(client->BiDiIsConnectedTo(session, u"PRINTER.example", &result), rpc::kOk);
  EXPECT_EQ(result, 1);
  std::vector<char16_t> discovered;
  ASSERT_EQ(client->BiDiDiscover(session, u"a", u"b", 1, &result, &discovered), rpc::kOk);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(discovered, (std::vector<char16_t>{0xFEFF, u'D', u'e', u'm', u'o', 0, 0}));
  const std::string fetched = sim_.File("fetched.ppd");
  ASSERT_EQ(client->BiDiGetPPD(session, Wide(fetched), &result), rpc::kOk);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(bidi_test::ReadFileText(fetched), bidi_test::ReadFileText(sim_.File("printer.ppd")));

  ASSERT_EQ(client->BiDiClose(&session), rpc::kOk);
  EXPECT_TRUE(session.IsNull());
  client.reset();

  // Still serving while a client is registered, however long ago its last activity.
  support::SleepMs(kIdleLimitMs + 2 * kPassMs);
  EXPECT_FALSE(service->WaitForExit(0).has_value());
  const auto last_activity = Clock::now();
  registration.Unregister();
  ASSERT_EQ(service->WaitForExit(), 0);
  std::fprintf(stderr, "stopped %lld ms after the last client activity\n",
               static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          service->exited_at() - last_activity)
                                          .count()));
  EXPECT_EQ(service->Output(), "Request to shutdown\n");
  EXPECT_FALSE(EndpointExists());
}

TEST_F(ServiceProcessTest, WithoutClientsStopsByItself) {
  const auto started = Clock::now();
  auto service = Start(sim_.path());
  ASSERT_EQ(service->WaitForExit(), 0);
  const auto lived = std::chrono::duration_cast<std::chrono::milliseconds>(
      service->exited_at() - started);
  // It waited for the idle limit at least (the registry was made at its start).
  EXPECT_GE(lived.count(), kIdleLimitMs);
  std::fprintf(stderr, "lived %lld ms\n", static_cast<long long>(lived.count()));
  EXPECT_EQ(service->Output(), "");
  EXPECT_FALSE(EndpointExists());
}

TEST_F(ServiceProcessTest, ASecondServiceForTheSameLibraryLeavesTheFirstAlone) {
  RegisteredClient registration(sim_.path());
  auto first = Start(sim_.path());
  ASSERT_NE(ConnectWhenReady(endpoint_), nullptr);

  auto second = Start(sim_.path());
  ASSERT_EQ(second->WaitForExit(), 0);
  EXPECT_EQ(second->Output(), "");

  // The first still serves on the same endpoint.
  EXPECT_FALSE(first->WaitForExit(0).has_value());
  std::unique_ptr<BiDiRpcClient> client = ConnectWhenReady(endpoint_);
  ASSERT_NE(client, nullptr);
  rpc::ContextHandle session;
  ASSERT_EQ(client->BiDiOpen(u"/x.ppd", u"printer.example", u"vp", &session), rpc::kOk);
  int32_t connected = 0;
  ASSERT_EQ(client->BiDiIsConnected(session, &connected), rpc::kOk);
  EXPECT_EQ(connected, 1);
  ASSERT_EQ(client->BiDiClose(&session), rpc::kOk);
  client.reset();
  registration.Unregister();
  ASSERT_EQ(first->WaitForExit(), 0);
  EXPECT_EQ(first->Output(), "Request to shutdown\n");
}

TEST_F(ServiceProcessTest, SessionsOfAKilledClientAreRunDownOnceEach) {
  // Registered until the child has registered itself, so that the service waits for it.
  RegisteredClient registration(sim_.path());
  auto service = Start(sim_.path());
  {
    std::unique_ptr<ChildProcess> child = ChildProcess::Start("session_client", sim_.path());
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->ReadLine(kStartWaitMs), "opened 2");
    registration.Unregister();
    child->Kill();
  }
  // The killed client's registration is repaired away: the service stops by itself.
  ASSERT_EQ(service->WaitForExit(), 0);
  EXPECT_EQ(CountLines(service->Output(), "Request to shutdown"), 2u);
}

TEST_F(ServiceProcessTest, ExitsAtOnceWithoutAnArgument) {
  ServiceProcess service({}, Environment());
  ASSERT_TRUE(service.started());
  EXPECT_EQ(service.WaitForExit(), 0);
  EXPECT_EQ(service.Output(), "");
}

TEST_F(ServiceProcessTest, ExitsWithoutServingALibraryThatLacksAnEntryPoint) {
  SimController incomplete("", "libbidi-sim-no-QDServerGetPPD.so");
  auto service = Start(incomplete.path());
  EXPECT_EQ(service->WaitForExit(), 0);
  EXPECT_EQ(service->Output(), "");
  EXPECT_FALSE(std::filesystem::exists(rpc_dir_ + "/" + EndpointOf(incomplete.path())));
}

// --- The process under unusual conditions.

TEST_F(ServiceProcessTest, OutputPipeWhoseReaderHasGoneDoesNotKillTheService) {
  RegisteredClient registration(sim_.path());
  auto service = Start(sim_.path(), Stdio::kPipeWithoutReader);
  std::unique_ptr<BiDiRpcClient> client = ConnectWhenReady(endpoint_);
  ASSERT_NE(client, nullptr);
  // Each close writes its line into the broken pipe.
  for (int round = 0; round < 3; ++round) OpenAndClose(*client);
  EXPECT_FALSE(service->WaitForExit(2 * kPassMs).has_value()) << "the service died";
  OpenAndClose(*client);
  client.reset();
  registration.Unregister();
  ASSERT_EQ(service->WaitForExit(), 0);
}

// The size of a file, -1 when there is none.
off_t SizeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

TEST_F(ServiceProcessTest, ClosedStandardDescriptorsLeaveTheSharedFilesAlone) {
  // Opened onto the lowest free descriptors, the registry's record or the registry
  // mutex's file would otherwise become the standard output.
  const std::string mutexFile =
      platform::SharedMemory::ObjectPath(platform::SharedMemory::Kind::kMutex,
                                         service::kRegistryMutexName);
  for (Stdio stdio : {Stdio::kStdoutClosed, Stdio::kClosed}) {
    SCOPED_TRACE(stdio == Stdio::kClosed ? "0, 1 and 2 closed" : "1 closed");
    RegisteredClient registration(sim_.path());
    const off_t mutexSize = SizeOf(mutexFile);
    auto service = Start(sim_.path(), stdio);
    std::unique_ptr<BiDiRpcClient> client = ConnectWhenReady(endpoint_);
    ASSERT_NE(client, nullptr);
    for (int round = 0; round < 3; ++round) OpenAndClose(*client);
    // The "Request to shutdown" lines went nowhere: the record is its 12 bytes still.
    EXPECT_EQ(SizeOf(RegistryRecordPath()), static_cast<off_t>(service::kRegistrySize));
    EXPECT_EQ(SizeOf(mutexFile), mutexSize);
    {
      support::AutoMutex mutex(service::kRegistryMutexName);
      support::AutoLock hold(mutex);
      service::CBiDiShare share(service::kRegistryGuid, Wide(sim_.path()).c_str());
      EXPECT_EQ(share.ServerInstanceCount(), 1u);
      EXPECT_EQ(share.RegisteredClientCount(), 1u);
    }
    client.reset();
    registration.Unregister();
    ASSERT_EQ(service->WaitForExit(), 0);
  }
}

TEST_F(ServiceProcessTest, StopSignalStopsItAsTheWatchdogDoesLeavingNothingBehind) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    // An idle limit the test never reaches: only the signal stops it.
    std::map<std::string, std::string> environment = Environment();
    environment["BIDI_IDLE_LIMIT_MS"] = "600000";
    ServiceProcess service({sim_.path()}, environment);
    ASSERT_TRUE(service.started());
    std::unique_ptr<BiDiRpcClient> client = ConnectWhenReady(endpoint_);
    ASSERT_NE(client, nullptr);
    // A session left open, connected, with a request done: it is run down.
    rpc::ContextHandle session;
    ASSERT_EQ(client->BiDiOpen(Wide(sim_.File("printer.ppd")), u"printer.example", u"vp",
                               &session),
              rpc::kOk);
    int32_t result = 0;
    std::vector<char16_t> data;
    ASSERT_EQ(client->BiDiGetData(session, session::BIDI_REQ_FEATURES, &result, &data), rpc::kOk);
    EXPECT_EQ(result, 1);
    ASSERT_TRUE(std::filesystem::exists(RegistryRecordPath()));

    ASSERT_EQ(kill(service.pid(), signal), 0);
    ASSERT_EQ(service.WaitForExit(), 0);
    EXPECT_EQ(service.Output(), "Request to shutdown\n");
    EXPECT_FALSE(EndpointExists());
    // Nobody holds the registry any more: its record is gone, server count and all.
    EXPECT_FALSE(std::filesystem::exists(RegistryRecordPath()));
    client.reset();
  }
}

// The threads of a process, from /proc.
// The most threads the service's call pool may hold: its call limit (20) and the one that
// waits for the next event while they run.
constexpr size_t kMaxCallThreads = 21;

// The threads of process pid; with a name, only those of that name.
size_t ThreadsOf(pid_t pid, const char* name = nullptr) {
  std::error_code error;
  size_t count = 0;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/task", error), end;
       !error && it != end; it.increment(error)) {
    if (name != nullptr) {
      std::string comm = bidi_test::ReadFileText(it->path().string() + "/comm");
      if (!comm.empty() && comm.back() == '\n') comm.pop_back();
      if (comm != name) continue;
    }
    ++count;
  }
  return count;
}

TEST_F(ServiceProcessTest, IdleSessionsHoldNoWorkerThread) {
  RegisteredClient registration(sim_.path());
  auto service = Start(sim_.path());
  std::unique_ptr<BiDiRpcClient> client = ConnectWhenReady(endpoint_);
  ASSERT_NE(client, nullptr);
  const std::u16string ppd = Wide(sim_.File("printer.ppd"));
  // Opens a session and waits for one request's data: its worker has run.
  const auto used = [&](rpc::ContextHandle* session) {
    ASSERT_EQ(client->BiDiOpen(ppd, u"printer.example", u"vp", session), rpc::kOk);
    ASSERT_FALSE(session->IsNull());
    ASSERT_EQ(client->BiDiRequest(*session, session::BIDI_REQ_FEATURES), rpc::kOk);
    int32_t result = 0;
    std::vector<char16_t> data;
    ASSERT_EQ(client->BiDiGetData(*session, session::BIDI_REQ_FEATURES, &result, &data),
              rpc::kOk);
    EXPECT_EQ(result, 1);
  };
  std::vector<rpc::ContextHandle> sessions(300);
  used(&sessions[0]);
  // The service's own threads, with one idle session.
  size_t baseline = 0;
  EXPECT_TRUE(bidi_test::WaitUntil([&] {
    baseline = ThreadsOf(service->pid());
    support::SleepMs(50);
    return ThreadsOf(service->pid()) == baseline;
  }));
  for (size_t i = 1; i < sessions.size(); ++i) used(&sessions[i]);
  // No session keeps a worker once its work is done. The call pool may have grown while
  // the calls came (it is bounded by the call limit, whatever the number of sessions).
  size_t workers = 0;
  EXPECT_TRUE(bidi_test::WaitUntil([&] {
    workers = ThreadsOf(service->pid(), session::kWorkerThreadName);
    return workers == 0;
  })) << workers << " workers with " << sessions.size() << " idle sessions";
  const size_t after = ThreadsOf(service->pid());
  EXPECT_LE(after, baseline + kMaxCallThreads)
      << after << " threads with " << sessions.size() << " idle sessions, " << baseline
      << " with one";
  std::fprintf(stderr, "threads: %zu with one idle session, %zu with %zu\n", baseline, after,
               sessions.size());

  // A worker is started again for an idle session's next request.
  int32_t connected = 0;
  ASSERT_EQ(client->BiDiIsConnectedTo(sessions[7], u"printer.example", &connected), rpc::kOk);
  EXPECT_EQ(connected, 1);
  int32_t result = 0;
  std::vector<char16_t> data;
  ASSERT_EQ(client->BiDiGetData(sessions[7], session::BIDI_REQ_EMAIL, &result, &data), rpc::kOk);
  EXPECT_EQ(result, 1);

  for (rpc::ContextHandle& session : sessions) ASSERT_EQ(client->BiDiClose(&session), rpc::kOk);
  client.reset();
  registration.Unregister();
  ASSERT_EQ(service->WaitForExit(), 0);
}

TEST_F(ServiceProcessTest, OpenStringsOverTheirLimitsAreRefusedWithAFault) {
  RegisteredClient registration(sim_.path());
  auto service = Start(sim_.path());
  std::unique_ptr<BiDiRpcClient> client = ConnectWhenReady(endpoint_);
  ASSERT_NE(client, nullptr);
  std::u16string path(bidi_rpc::kMaxPathUnits, u'p');
  path[0] = u'/';
  const std::u16string address(bidi_rpc::kMaxAddressUnits, u'a');
  const std::u16string name(bidi_rpc::kMaxPrinterNameUnits, u'n');
  struct Case {
    const char* what;
    std::u16string path, address, name;
    rpc::Status expected;
  };
  const Case cases[] = {
      {"every string at its limit", path, address, name, rpc::kOk},
      {"path one unit over", path + u"p", u"a", u"n", bidi_rpc::kFaultInvalidBound},
      {"address one unit over", u"/x.ppd", address + u"a", u"n", bidi_rpc::kFaultInvalidBound},
      {"printer name one unit over", u"/x.ppd", u"a", name + u"n", bidi_rpc::kFaultInvalidBound},
      // Larger than any request the runtime assembles: refused before the stub sees it.
      {"printer name of 4 MiB", u"/x.ppd", u"a", std::u16string(2 << 20, u'n'),
       rpc::kFaultRemoteNoMemory},
      {"printer name of 256 KiB", u"/x.ppd", u"a", std::u16string(128 << 10, u'n'),
       bidi_rpc::kFaultInvalidBound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rpc::ContextHandle session;
    ASSERT_EQ(client->BiDiOpen(c.path, c.address, c.name, &session), c.expected);
    if (c.expected == rpc::kOk) {
      EXPECT_FALSE(session.IsNull());
      EXPECT_EQ(client->BiDiClose(&session), rpc::kOk);
    }
  }
  // A refused open is a fault of that call only: the connection and the service go on.
  OpenAndClose(*client);
  client.reset();
  registration.Unregister();
  ASSERT_EQ(service->WaitForExit(), 0);
}

}  // namespace
