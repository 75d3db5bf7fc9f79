// The cost of the RPC layer against raw AF_UNIX sockets that move the same bytes, measured
// in the same run:
//   - BM_IsConnectedVersusRawPingPong: one BiDiIsConnected round trip (client stub, PDU
//     codec, event loop, call pool, context handle lookup, server stub) against a raw
//     ping-pong; "ratio" is RPC time over raw time.
//   - BM_CallsPerSecond/<threads>: BiDiIsConnected calls per second with 1, 4 and 20
//     client threads (a connection and a session each) against a raw server with a
//     thread per connection; "ratio" is RPC calls per second over raw. Beside it, for
//     each side, the process's user and system CPU time per call ("*_user_us",
//     "*_sys_us") and its context switches per call ("*_switches"): where a gap lies.
//   - BM_IdleSessions/<sessions>: a server in a child process whose soft descriptor limit
//     is 1024 (hard limit higher); the sessions (a connection each, at most four sessions
//     per connection past the default connection limit) are opened and left idle, and
//     the server's resident memory and threads per session are read from /proc.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "client/bidi_rpc_client.h"
#include "rpc/pdu.h"
#include "rpc/server.h"
#include "rpc/socket_io.h"
#include "service/bidi_rpc_server_stub.h"

namespace {

// Only BiDiOpen and BiDiIsConnected are called.
class ConnectedProcedures : public bidi_rpc::BiDiRpcProcedures {
 public:
  void* BiDiOpen(const char16_t*, const char16_t*, const char16_t*) override { return &session_; }
  void BiDiClose(void*) override {}
  void BiDiRequest(void*, int32_t) override {}
  int32_t BiDiGetData(void*, int32_t, std::vector<char16_t>*) override { return 0; }
  int32_t BiDiIsConnected(void*) override { return 1; }
  int32_t BiDiIsConnectedTo(void*, const char16_t*) override { return 0; }
  int32_t BiDiStartDiscover(void*, const char16_t*, const char16_t*, int32_t) override { return 0; }
  int32_t BiDiDiscover(void*, const char16_t*, const char16_t*, int32_t,
                       std::vector<char16_t>*) override { return 0; }
  int32_t BiDiStartGetPPD(void*, const char16_t*) override { return 0; }
  int32_t BiDiGetPPD(void*, const char16_t*) override { return 0; }

 private:
  int session_ = 0;
};

// The sizes of the BiDiIsConnected request and response PDUs.
constexpr size_t kRequestBytes = rpc::kRequestHeaderSize + rpc::kContextHandleWireSize;
constexpr size_t kResponseBytes = rpc::kResponseHeaderSize + 4;

bool ReadAll(int fd, uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = read(fd, data + done, size - done);
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

void BM_IsConnectedVersusRawPingPong(benchmark::State& state) {
  char pattern[] = "/tmp/bidi-rpc-bench-XXXXXX";
  const std::string root = mkdtemp(pattern);
  setenv("BIDI_RPC_DIR", (root + "/rpc").c_str(), 1);

  ConnectedProcedures procedures;
  rpc::RpcServer server;
  if (server.UseProtseqEp("ncalrpc", 20, "bench") != rpc::kOk ||
      server.RegisterInterface(std::make_shared<bidi_rpc::BiDiRpcServerStub>(procedures)) != rpc::kOk) {
    state.SkipWithError("cannot serve the endpoint");
    return;
  }
  std::thread listener([&server] { server.Listen(1, 20); });
  std::unique_ptr<bidi_rpc::BiDiRpcClient> client;
  rpc::ContextHandle session;
  if (bidi_rpc::BiDiRpcClient::Connect("bench", {}, &client) != rpc::kOk ||
      client->BiDiOpen(u"p", u"a", u"n", &session) != rpc::kOk) {
    state.SkipWithError("cannot connect");
  }

  int pair[2];
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
  std::thread echo([fd = pair[1]] {
    std::vector<uint8_t> request(kRequestBytes), response(kResponseBytes, 1);
    while (ReadAll(fd, request.data(), request.size())) {
      if (!rpc::WriteAll(fd, response)) break;
    }
  });
  std::vector<uint8_t> request(kRequestBytes, 2), response(kResponseBytes);

  using Clock = std::chrono::steady_clock;
  Clock::duration rpc_time{}, raw_time{};
  // The two round trips alternate in their order, so that neither profits from the
  // other's warm-up in a systematic way.
  bool rpc_first = true;
  for (auto _ : state) {
    auto time_rpc = [&] {
      const auto start = Clock::now();
      int32_t connected = 0;
      client->BiDiIsConnected(session, &connected);
      benchmark::DoNotOptimize(connected);
      rpc_time += Clock::now() - start;
    };
    auto time_raw = [&] {
      const auto start = Clock::now();
      rpc::WriteAll(pair[0], request);
      ReadAll(pair[0], response.data(), response.size());
      raw_time += Clock::now() - start;
    };
    if (rpc_first) {
      time_rpc();
      time_raw();
    } else {
      time_raw();
      time_rpc();
    }
    rpc_first = !rpc_first;
  }
  const double iterations = static_cast<double>(state.iterations());
  const double rpc_ns = std::chrono::duration<double, std::nano>(rpc_time).count() / iterations;
  const double raw_ns = std::chrono::duration<double, std::nano>(raw_time).count() / iterations;
  state.counters["rpc_ns"] = rpc_ns;
  state.counters["raw_ns"] = raw_ns;
  state.counters["ratio"] = raw_ns > 0 ? rpc_ns / raw_ns : 0;

  shutdown(pair[0], SHUT_RDWR);
  echo.join();
  close(pair[0]);
  close(pair[1]);
  client.reset();
  while (server.StopListening() != rpc::kOk) std::this_thread::yield();
  listener.join();
  unsetenv("BIDI_RPC_DIR");
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_IsConnectedVersusRawPingPong)->UseRealTime();

// A scratch RPC directory for one benchmark.
class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/bidi-rpc-bench-XXXXXX";
    root_ = mkdtemp(pattern);
    setenv("BIDI_RPC_DIR", (root_ + "/rpc").c_str(), 1);
  }
  ~ScratchDir() {
    unsetenv("BIDI_RPC_DIR");
    std::filesystem::remove_all(root_);
  }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

// Serves ConnectedProcedures on "bench" from a thread of its own.
class InProcessServer {
 public:
  InProcessServer() : stub_(std::make_shared<bidi_rpc::BiDiRpcServerStub>(procedures_)) {
    ok_ = server_.UseProtseqEp("ncalrpc", 20, "bench") == rpc::kOk &&
          server_.RegisterInterface(stub_) == rpc::kOk;
    if (ok_) listener_ = std::thread([this] { server_.Listen(1, 20); });
  }
  ~InProcessServer() {
    if (!listener_.joinable()) return;
    while (server_.StopListening() != rpc::kOk) std::this_thread::yield();
    listener_.join();
  }
  bool ok() const { return ok_; }

 private:
  ConnectedProcedures procedures_;
  std::shared_ptr<bidi_rpc::BiDiRpcServerStub> stub_;
  rpc::RpcServer server_;
  bool ok_ = false;
  std::thread listener_;
};

int ConnectTo(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A raw server with a thread per connection that answers each request-sized message
// with a response-sized one.
class RawServer {
 public:
  explicit RawServer(const std::string& path) : path_(path) {
    listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listen_fd_, 128);
    acceptor_ = std::thread([this] {
      for (;;) {
        const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        fds_.push_back(fd);
        echoes_.emplace_back([fd] {
          std::vector<uint8_t> request(kRequestBytes), response(kResponseBytes, 1);
          while (ReadAll(fd, request.data(), request.size())) {
            if (!rpc::WriteAll(fd, response)) break;
          }
        });
      }
    });
  }
  ~RawServer() {
    shutdown(listen_fd_, SHUT_RDWR);
    acceptor_.join();
    for (int fd : fds_) shutdown(fd, SHUT_RDWR);
    for (auto& echo : echoes_) echo.join();
    for (int fd : fds_) close(fd);
    close(listen_fd_);
    unlink(path_.c_str());
  }

 private:
  std::string path_;
  int listen_fd_;
  std::thread acceptor_;
  std::vector<int> fds_;
  std::vector<std::thread> echoes_;
};

// What `threads` callers achieved in `seconds`, each running call(index) in a loop: calls
// per second, and the process's user and system CPU time per call (both sides of a call
// run in this process).
struct CallRate {
  double calls_per_s = 0;
  double user_us_per_call = 0;
  double system_us_per_call = 0;
  double switches_per_call = 0;  // context switches, voluntary and not
};

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

template <typename Call>
CallRate CallsPerSecond(int threads, double seconds, Call call) {
  std::atomic<bool> stop{false};
  std::atomic<long> total{0};
  std::vector<std::thread> callers;
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < threads; ++i) {
    callers.emplace_back([&, i] {
      long count = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        call(i);
        ++count;
      }
      total += count;
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& caller : callers) caller.join();
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  getrusage(RUSAGE_SELF, &after);
  const double calls = static_cast<double>(total.load());
  CallRate rate;
  rate.calls_per_s = calls / elapsed;
  if (calls > 0) {
    rate.user_us_per_call = (Seconds(after.ru_utime) - Seconds(before.ru_utime)) * 1e6 / calls;
    rate.system_us_per_call = (Seconds(after.ru_stime) - Seconds(before.ru_stime)) * 1e6 / calls;
    rate.switches_per_call = static_cast<double>(after.ru_nvcsw + after.ru_nivcsw -
                                                 before.ru_nvcsw - before.ru_nivcsw) / calls;
  }
  return rate;
}

void BM_CallsPerSecond(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  ScratchDir dir;
  InProcessServer server;
  RawServer raw(dir.root() + "/raw");
  std::vector<std::unique_ptr<bidi_rpc::BiDiRpcClient>> clients(threads);
  std::vector<rpc::ContextHandle> sessions(threads);
  std::vector<int> raw_fds(threads);
  for (int i = 0; i < threads; ++i) {
    if (!server.ok() || bidi_rpc::BiDiRpcClient::Connect("bench", {}, &clients[i]) != rpc::kOk ||
        clients[i]->BiDiOpen(u"p", u"a", u"n", &sessions[i]) != rpc::kOk) {
      state.SkipWithError("cannot connect");
      return;
    }
    raw_fds[i] = ConnectTo(dir.root() + "/raw");
  }
  auto rpc_call = [&](int i) {
    int32_t connected = 0;
    clients[i]->BiDiIsConnected(sessions[i], &connected);
  };
  auto raw_call = [&](int i) {
    std::vector<uint8_t> request(kRequestBytes, 2);
    uint8_t response[kResponseBytes];
    rpc::WriteAll(raw_fds[i], request);
    ReadAll(raw_fds[i], response, sizeof response);
  };
  CallRate rpc_sum, raw_sum;
  for (auto _ : state) {
    // Alternating rounds, so that neither side profits from the machine's moods.
    const CallRate rpc_round = CallsPerSecond(threads, 0.5, rpc_call);
    const CallRate raw_round = CallsPerSecond(threads, 0.5, raw_call);
    for (auto [sum, round] : {std::pair{&rpc_sum, &rpc_round}, std::pair{&raw_sum, &raw_round}}) {
      sum->calls_per_s += round->calls_per_s;
      sum->user_us_per_call += round->user_us_per_call;
      sum->system_us_per_call += round->system_us_per_call;
      sum->switches_per_call += round->switches_per_call;
    }
  }
  const double rounds = static_cast<double>(state.iterations());
  state.counters["rpc_calls_per_s"] = rpc_sum.calls_per_s / rounds;
  state.counters["raw_calls_per_s"] = raw_sum.calls_per_s / rounds;
  state.counters["ratio"] = raw_sum.calls_per_s > 0 ? rpc_sum.calls_per_s / raw_sum.calls_per_s : 0;
  // CPU time of a call, client and server together, in microseconds.
  state.counters["rpc_user_us"] = rpc_sum.user_us_per_call / rounds;
  state.counters["rpc_sys_us"] = rpc_sum.system_us_per_call / rounds;
  state.counters["raw_user_us"] = raw_sum.user_us_per_call / rounds;
  state.counters["raw_sys_us"] = raw_sum.system_us_per_call / rounds;
  state.counters["rpc_switches"] = rpc_sum.switches_per_call / rounds;
  state.counters["raw_switches"] = raw_sum.switches_per_call / rounds;
  clients.clear();
  for (int fd : raw_fds) close(fd);
}
BENCHMARK(BM_CallsPerSecond)->Arg(1)->Arg(4)->Arg(20)->Iterations(4)->UseRealTime();

long StatusField(pid_t pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name + ":", 0) == 0) return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
  }
  return -1;
}

// The server side of BM_IdleSessions, in a child process forked before any thread of its
// own exists: soft descriptor limit 1024, the hard limit left as it is.
[[noreturn]] void ServeInChild() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = 1024;
  setrlimit(RLIMIT_NOFILE, &limit);
  ConnectedProcedures procedures;
  rpc::RpcServer server;
  if (server.UseProtseqEp("ncalrpc", 20, "bench") == rpc::kOk &&
      server.RegisterInterface(std::make_shared<bidi_rpc::BiDiRpcServerStub>(procedures)) == rpc::kOk) {
    server.Listen(1, 20);
  }
  _exit(0);
}

void BM_IdleSessions(benchmark::State& state) {
  const long sessions = state.range(0);
  // Past the server's default connection limit, sessions share connections.
  const long per_connection = (sessions + 3999) / 4000;
  const long connections = (sessions + per_connection - 1) / per_connection;
  rlimit own{};
  getrlimit(RLIMIT_NOFILE, &own);
  if (own.rlim_max < static_cast<rlim_t>(connections + 64)) {
    state.SkipWithError("the hard descriptor limit is too low for the clients");
    return;
  }
  own.rlim_cur = own.rlim_max;
  setrlimit(RLIMIT_NOFILE, &own);
  ScratchDir dir;
  for (auto _ : state) {
    const pid_t child = fork();
    if (child == 0) ServeInChild();
    std::unique_ptr<bidi_rpc::BiDiRpcClient> probe;
    for (int i = 0; i < 500 && bidi_rpc::BiDiRpcClient::Connect("bench", {}, &probe) != rpc::kOk; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    probe.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long rss_before = StatusField(child, "VmRSS");
    const long threads_before = StatusField(child, "Threads");
    std::vector<std::unique_ptr<bidi_rpc::BiDiRpcClient>> clients;
    long opened = 0;
    rpc::Status failure = rpc::kOk;
    for (long c = 0; c < connections && failure == rpc::kOk; ++c) {
      std::unique_ptr<bidi_rpc::BiDiRpcClient> client;
      failure = bidi_rpc::BiDiRpcClient::Connect("bench", {}, &client);
      for (long s = 0; failure == rpc::kOk && s < per_connection && opened < sessions; ++s) {
        rpc::ContextHandle session;
        failure = client->BiDiOpen(u"p", u"a", u"n", &session);
        if (failure == rpc::kOk) ++opened;
      }
      if (client) clients.push_back(std::move(client));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long rss_after = StatusField(child, "VmRSS");
    const long threads_after = StatusField(child, "Threads");
    state.counters["sessions_opened"] = static_cast<double>(opened);
    state.counters["connections"] = static_cast<double>(clients.size());
    state.counters["failure_status"] = static_cast<double>(failure);
    state.counters["server_threads"] = static_cast<double>(threads_after);
    state.counters["threads_per_session"] =
        static_cast<double>(threads_after - threads_before) / static_cast<double>(opened > 0 ? opened : 1);
    state.counters["rss_bytes_per_session"] =
        static_cast<double>(rss_after - rss_before) * 1024.0 / static_cast<double>(opened > 0 ? opened : 1);
    clients.clear();
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
}
BENCHMARK(BM_IdleSessions)->Arg(1000)->Arg(10000)->Iterations(1)->UseRealTime();

}  // namespace
