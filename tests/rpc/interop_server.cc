// A test server for clients written outside this project: serves the BiDiRpc interface
// with the fake procedures on the endpoint given as the only argument, in the RPC
// directory of the environment. It prints "ready" once the endpoint accepts connections,
// and stops listening (running down what is left) when its standard input ends.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <thread>

#include "rpc/server.h"
#include "service/bidi_rpc_server_stub.h"
#include "tests/rpc/fake_procedures.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <endpoint>\n", argv[0]);
    return 2;
  }
  bidi_rpc_test::FakeProcedures procedures;
  // An answer long enough to need several fragments.
  procedures.get_data.assign(20000, u'x');
  procedures.get_data.back() = 0;
  rpc::RpcServer server;
  if (server.UseProtseqEp("ncalrpc", 20, argv[1]) != rpc::kOk ||
      server.RegisterInterface(std::make_shared<bidi_rpc::BiDiRpcServerStub>(procedures)) != rpc::kOk) {
    std::fprintf(stderr, "cannot serve %s\n", argv[1]);
    return 1;
  }
  std::printf("ready %s\n", server.socket_path().c_str());
  std::fflush(stdout);
  std::thread stopper([&server] {
    char buffer[64];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    while (server.StopListening() != rpc::kOk) std::this_thread::yield();
  });
  server.Listen(1, 20);
  stopper.join();
  std::printf("closed %d\n", procedures.total_closes());
  return 0;
}
