// The cost of the RPC layer: one BiDiIsConnected round trip (client stub, PDU codec,
// server association, call slot, context handle lookup, server stub) against a raw
// AF_UNIX ping-pong that moves the same number of bytes each way, both timed in the same
// iterations. The counter "ratio" is RPC time over raw time.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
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

}  // namespace
