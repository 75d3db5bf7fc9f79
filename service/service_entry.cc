#include "service/service_entry.h"

#include <sys/prctl.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/runtime_dir.h"
#include "rpc/rpc_dir.h"
#include "rpc/server.h"
#include "service/bidi_procedures.h"
#include "service/bidi_rpc_server_stub.h"
#include "service/listener_control.h"
#include "support/sleep.h"
#include "support/str_convert.h"

namespace service {
namespace {

constexpr char kProtocolSequence[] = "ncalrpc";
constexpr unsigned kMaxCalls = 20;
constexpr unsigned kMinCallThreads = 1;
constexpr uint32_t kThreadPollMs = 100;

// A positive number of milliseconds from the environment, or fallback.
uint32_t MillisecondsFromEnvironment(const char* name, uint32_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  uint32_t value = 0;
  const char* end = text + std::strlen(text);
  const auto [stop, error] = std::from_chars(text, end, value);
  if (error != std::errc() || stop != end || value == 0) return fallback;
  return value;
}

// What the watchdog needs of the RPC runtime.
class RpcListenerControl : public ListenerControl {
 public:
  explicit RpcListenerControl(rpc::RpcServer& server) : server_(server) {}
  bool StopListening() override { return server_.StopListening() == rpc::kOk; }
  void UnregisterInterfaces() override { server_.UnregisterInterface(nullptr); }

 private:
  rpc::RpcServer& server_;
};

}  // namespace

ServerOptions ServerOptionsFromEnvironment() {
  ServerOptions options;
  options.watchdogPeriodMs =
      MillisecondsFromEnvironment("BIDI_WATCHDOG_PASS_MS", options.watchdogPeriodMs);
  options.idleLimitMs = MillisecondsFromEnvironment("BIDI_IDLE_LIMIT_MS", options.idleLimitMs);
  options.discoveryHoldMs =
      MillisecondsFromEnvironment("BIDI_DISCOVERY_HOLD_MS", options.discoveryHoldMs);
  return options;
}

int RunService(int argc, char** argv) {
  // The process holds password values in clear while it converts them: it must never
  // leave them in a core file, nor let another process of the user read its memory.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  if (argc < 2 || argv[1] == nullptr) return 0;
  // The argument is a file name of this system: UTF-8.
  support::StrUtil<char16_t, char> library(platform::kCodePageUtf8);
  if (library.Convert(argv[1]) == 0) return 0;

  CBiDiServer* server = GetServer(library.Result(), ServerOptionsFromEnvironment());
  if (server != nullptr && server->Registry().Name() == nullptr) {
    // Without a registry there is no endpoint name: most often a runtime folder that is
    // not the user's own, which the user has to hear about.
    const std::string problem = platform::RuntimeDirectoryProblem(rpc::RpcDirectoryPath());
    if (!problem.empty()) std::fprintf(stderr, "bidi-service: %s\n", problem.c_str());
  }
  if (server == nullptr || server->Exports() == nullptr || server->Registry().Name() == nullptr) {
    return 0;
  }
  const std::string endpoint = platform::Utf8Path(server->Registry().Name());

  // The procedures outlive the RPC server, which calls them until its last connection
  // has ended (Listen returns only then).
  BiDiProcedures procedures(server, stdout);
  rpc::RpcServer rpc;
  if (rpc.UseProtseqEp(kProtocolSequence, kMaxCalls, endpoint) != rpc::kOk) {
    // One line for the log, which the client that started us shows its user.
    std::string problem = rpc::EndpointProblem(endpoint);
    if (problem.empty()) problem = "cannot create the endpoint " + endpoint;
    std::fprintf(stderr, "bidi-service: %s\n", problem.c_str());
    return 0;
  }
  if (rpc.RegisterInterface(std::make_shared<bidi_rpc::BiDiRpcServerStub>(procedures)) !=
      rpc::kOk) {
    return 0;
  }
  RpcListenerControl listener(rpc);
  std::unique_ptr<platform::Thread> watchdog = server->StartIdleWatchdog(listener);
  rpc.Listen(kMinCallThreads, kMaxCalls);
  if (!watchdog) return 0;
  while (!watchdog->Ended()) support::SleepMs(kThreadPollMs);
  watchdog->Join();
  return 0;
}

}  // namespace service
