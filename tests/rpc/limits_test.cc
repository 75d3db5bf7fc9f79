// The server under the process limits of an ordinary account: idle connections past the
// thread and address-space limits, connections past the descriptor limit, and request
// fragments that never end. Each server runs in a helper process of its own, where the
// limit is applied with setrlimit and its CPU time and memory can be read from /proc.
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <sstream>

#include "rpc/client.h"
#include "rpc/ndr.h"
#include "tests/rpc/rpc_fixture.h"
#include "tests/support_lib/child_process.h"
#include "tests/support_lib/sanitized_build.h"

namespace bidi_rpc_test {
namespace {

using bidi_test::kSanitized;

// A number from a "Name:   value" line of /proc/<pid>/status, or -1.
long StatusField(pid_t pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name + ":", 0) == 0) return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
  }
  return -1;
}

// User plus system CPU time of a process, in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoul(field);
    if (i == 15) stime = std::stoul(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Tasks (processes and threads) that run under uid, as RLIMIT_NPROC counts them.
long TasksOf(uid_t uid) {
  long count = 0;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return -1;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
    if (pid <= 0) continue;
    std::ifstream status(std::string("/proc/") + entry->d_name + "/status");
    std::string line;
    long real_uid = -1, threads = 0;
    while (std::getline(status, line)) {
      if (line.rfind("Uid:", 0) == 0) real_uid = std::strtol(line.c_str() + 4, nullptr, 10);
      if (line.rfind("Threads:", 0) == 0) threads = std::strtol(line.c_str() + 8, nullptr, 10);
    }
    if (real_uid == static_cast<long>(uid)) count += threads;
  }
  closedir(proc);
  return count;
}

bool Limit(int resource, rlim_t soft, rlim_t hard) {
  const rlimit limit{soft, hard};
  return setrlimit(resource, &limit) == 0;
}

// Helper process role: applies the limit named by argument, serves the fake procedures
// and prints "ready <pid> <socket>" (or "skip <why>"); serves until its input ends.
int ServeUnderLimit(const std::string& argument) {
  if (argument == "threads") {
    // The process limit binds only an unprivileged user: become nobody, with room for
    // a handful of threads more than that user runs now.
    const passwd* nobody = getpwnam("nobody");
    if (!nobody || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) {
      std::printf("skip cannot become nobody\n");
      return 0;
    }
    const long tasks = TasksOf(nobody->pw_uid);
    if (tasks < 0 || !Limit(RLIMIT_NPROC, tasks + 4, tasks + 4)) {
      std::printf("skip cannot limit the processes\n");
      return 0;
    }
  } else if (argument == "address-space") {
    // Room for the heap and a few thread stacks, not for a thread per connection.
    const long size_kib = StatusField(getpid(), "VmSize");
    const rlim_t limit = static_cast<rlim_t>(size_kib) * 1024 + (64u << 20);
    if (size_kib <= 0 || !Limit(RLIMIT_AS, limit, limit)) {
      std::printf("skip cannot limit the address space\n");
      return 0;
    }
  } else if (argument == "descriptors") {
    if (!Limit(RLIMIT_NOFILE, 64, 64)) {
      std::printf("skip cannot limit the descriptors\n");
      return 0;
    }
  }
  FakeProcedures procedures;
  TestServer server(procedures);
  if (server.status() != rpc::kOk) {
    std::printf("skip cannot serve\n");
    return 0;
  }
  std::printf("ready %d %s\n", static_cast<int>(getpid()), server.socket_path().c_str());
  std::fflush(stdout);
  char buffer[64];
  while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  server.Stop();
  return 0;
}
const int kRoles = bidi_test::RunChildRoleIfAsked({{"serve-under-limit", &ServeUnderLimit}});

// Opens a session on conn and calls BiDiIsConnected on it: true when both are answered.
bool ServesACall(RawConnection& conn, uint32_t call_id) {
  const std::vector<uint8_t> open = rpc::EncodeNdr([](rpc::NdrWriter& w) {
    w.String(u"/p.ppd");
    w.String(u"addr");
    w.String(u"name");
  });
  conn.Send(rpc::EncodeRequest(call_id, rpc::kFlagFirstFrag | rpc::kFlagLastFrag,
                               static_cast<uint32_t>(open.size()), 0, bidi_rpc::kOpBiDiOpen,
                               open.data(), open.size()));
  rpc::PduHeader header;
  const std::vector<uint8_t> reply = conn.Receive(&header);
  rpc::ResponsePdu response;
  if (header.type != rpc::kPduResponse ||
      !rpc::DecodeResponse(header, support::ByteReader(reply.data(), reply.size()), &response)) {
    return false;
  }
  rpc::NdrReader r(response.stub.data(), response.stub.size());
  rpc::ContextHandle handle;
  if (!r.ContextHandle(&handle) || handle.IsNull()) return false;
  const std::vector<uint8_t> stub = rpc::EncodeNdr([&](rpc::NdrWriter& w) { w.ContextHandle(handle); });
  return conn.RequestStatus(call_id + 1, bidi_rpc::kOpBiDiIsConnected, stub) == 0;
}

bool ServesACall(const std::string& path) {
  RawConnection conn(path);
  return conn.connected() && conn.Bind() && ServesACall(conn, 10);
}

class LimitsTest : public ::testing::Test {
 protected:
  // Starts a server under the limit; false (with the reason in skip_) when it cannot.
  bool StartServer(const std::string& limit) {
    child_ = bidi_test::ChildProcess::Start("serve-under-limit", limit);
    if (!child_) return false;
    const std::optional<std::string> line = child_->ReadLine();
    if (!line) return false;
    std::istringstream words(*line);
    std::string word;
    words >> word;
    if (word == "skip") {
      skip_ = line->substr(5);
      return false;
    }
    int pid = 0;
    words >> pid >> path_;
    pid_ = pid;
    return word == "ready" && pid_ > 0;
  }
  bool Alive() { return kill(pid_, 0) == 0 && !child_->Wait(0); }

  ScratchRpcDir dir_;
  std::unique_ptr<bidi_test::ChildProcess> child_;
  std::string skip_;
  pid_t pid_ = 0;
  std::string path_;
};

// Idle connections cost no thread: past the limits that a thread per connection runs
// into, the server keeps serving, and calls wait for the few threads it can make.
TEST_F(LimitsTest, IdleConnectionsPastTheThreadAndAddressSpaceLimits) {
  for (const std::string limit : {"threads", "address-space"}) {
    SCOPED_TRACE(limit);
    if (limit == "address-space" && kSanitized) continue;  // sanitizers reserve terabytes
    if (limit == "threads") {
      // The helper drops to nobody, who must be able to make the RPC directory.
      const passwd* nobody = getpwnam("nobody");
      if (geteuid() != 0 || !nobody || chown(dir_.root().c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
        std::printf("skipped %s: needs root to run the server as another user\n", limit.c_str());
        continue;
      }
    }
    if (!StartServer(limit)) {
      ASSERT_FALSE(skip_.empty()) << "the server did not start";
      std::printf("skipped %s: %s\n", limit.c_str(), skip_.c_str());
      continue;
    }
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 400; ++i) {
      idle.push_back(std::make_unique<RawConnection>(path_));
      ASSERT_TRUE(idle.back()->connected() && idle.back()->Bind()) << i;
    }
    EXPECT_TRUE(ServesACall(path_));
    // Twenty callers at once, with threads for only a few of them.
    std::vector<std::unique_ptr<RawConnection>> callers;
    for (int i = 0; i < 20; ++i) {
      callers.push_back(std::make_unique<RawConnection>(path_));
      ASSERT_TRUE(callers.back()->Bind());
    }
    std::vector<int> served(callers.size(), 0);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < callers.size(); ++i) {
      threads.emplace_back([&, i] { served[i] = ServesACall(*callers[i], 20); });
    }
    for (auto& thread : threads) thread.join();
    for (size_t i = 0; i < served.size(); ++i) EXPECT_TRUE(served[i]) << i;
    EXPECT_TRUE(Alive());
    EXPECT_LE(StatusField(pid_, "Threads"), 24);
    idle.clear();
    callers.clear();
    child_.reset();
    // The next round makes its RPC directory afresh, as our own user.
    std::error_code ignored;
    std::filesystem::remove_all(dir_.dir(), ignored);
    (void)!chown(dir_.root().c_str(), 0, 0);
  }
}

// At the descriptor limit the server neither spins nor stalls: a client past it is told
// at once, and once connections close new ones are served.
TEST_F(LimitsTest, ConnectionsPastTheDescriptorLimit) {
  if (!StartServer("descriptors")) GTEST_SKIP() << skip_;
  std::vector<std::unique_ptr<RawConnection>> held;
  int refused = 0;
  for (int i = 0; i < 80; ++i) {
    auto conn = std::make_unique<RawConnection>(path_);
    if (conn->connected() && conn->Bind()) {
      held.push_back(std::move(conn));
    } else {
      ++refused;
    }
  }
  EXPECT_GE(held.size(), 40u);
  EXPECT_GE(refused, 10);

  rpc::ClientOptions options;
  options.connect_timeout_ms = 5000;
  const double cpu_before = CpuSeconds(pid_);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int attempts = 0;
  while (std::chrono::steady_clock::now() < until) {
    std::unique_ptr<rpc::RpcClient> client;
    EXPECT_EQ(rpc::RpcClient::ConnectPath(path_, bidi_rpc::BiDiRpcSyntax(), options, &client),
              rpc::kOutOfResources);
    ++attempts;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // A connection left waiting in the backlog the whole time must not make the loop spin.
  RawConnection waiting(path_);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_LT(CpuSeconds(pid_) - cpu_before, 0.5) << attempts << " refused connections";
  EXPECT_TRUE(Alive());

  held.clear();
  EXPECT_TRUE(WaitUntil([&] { return ServesACall(path_); }));
}

// Requests whose last fragment never comes: each connection and the server as a whole
// hold at most their limits, past them calls are refused, and the memory goes back once
// the connections close.
TEST_F(LimitsTest, AFragmentFloodIsBoundedAndItsMemoryGivenBack) {
  if (!StartServer("none")) GTEST_SKIP() << skip_;
  ASSERT_TRUE(ServesACall(path_));
  const long baseline_kib = StatusField(pid_, "VmRSS");

  constexpr int kConnections = 20;
  const size_t per_connection = rpc::kMaxRequestStub - 512 * 1024;  // under the connection's limit
  const std::vector<uint8_t> chunk(4096, 0x55);
  std::vector<std::unique_ptr<RawConnection>> flood;
  int refused = 0;
  for (int i = 0; i < kConnections; ++i) {
    flood.push_back(std::make_unique<RawConnection>(path_));
    RawConnection& conn = *flood.back();
    ASSERT_TRUE(conn.Bind(5840));
    for (size_t sent = 0; sent < per_connection; sent += chunk.size()) {
      const uint8_t flags = sent == 0 ? rpc::kFlagFirstFrag : 0;
      ASSERT_TRUE(conn.Send(rpc::EncodeRequest(1, flags, 0, 0, 4, chunk.data(), chunk.size())));
    }
    // The server answers only a refusal; a request still in assembly draws nothing.
    RawConnection probe(path_);  // a round trip makes sure the server has read it all
    ASSERT_TRUE(probe.Bind());
    pollfd ready{conn.fd(), POLLIN, 0};
    if (poll(&ready, 1, 200) > 0) {
      EXPECT_EQ(conn.ReadStatus(), rpc::kFaultRemoteNoMemory);
      ++refused;
    }
  }
  // 64 MiB for the whole server: four of the twenty 3.5 MiB requests do not fit.
  EXPECT_GE(refused, 3);
  EXPECT_TRUE(ServesACall(path_));
  if (!kSanitized) {
    const long peak_kib = StatusField(pid_, "VmRSS");
    EXPECT_LT(peak_kib - baseline_kib, 80 * 1024) << "baseline " << baseline_kib << " KiB";
  }
  flood.clear();
  EXPECT_TRUE(ServesACall(path_));
  if (!kSanitized) {
    // What stays is what the flood left its threads with (each pool thread's receive buffer,
    // stack and allocator arena, made while the flood came in), not the flood's bytes.
    EXPECT_TRUE(WaitUntil([&] { return StatusField(pid_, "VmRSS") - baseline_kib < 24 * 1024; }))
        << StatusField(pid_, "VmRSS") - baseline_kib << " KiB above the baseline";
  }
  EXPECT_TRUE(Alive());
}

}  // namespace
}  // namespace bidi_rpc_test
