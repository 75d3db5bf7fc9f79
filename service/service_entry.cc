#include "service/service_entry.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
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

// Descriptors 0, 1 and 2 that are closed are opened onto /dev/null, lowest first, so that
// nothing the process opens later (the registry's mapping, a socket, a library's file)
// becomes its standard output and receives what is printed there.
void OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", O_RDWR);
    if (opened < 0) continue;
    if (opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

// The signals that stop the service as the idle watchdog does.
sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  return signals;
}

// Waits for a stop signal (blocked in every thread, so none runs a handler) and hands it
// to the watchdog as a stop request; ends without one once ended is set.
uint32_t WaitForStopSignal(CBiDiServer& server, const std::atomic<bool>& ended) {
  const sigset_t signals = StopSignals();
  const timespec pause{0, static_cast<long>(kThreadPollMs) * 1000000L};
  while (!ended.load(std::memory_order_acquire)) {
    if (sigtimedwait(&signals, nullptr, &pause) > 0) {
      server.RequestStop();
      return 0;
    }
  }
  return 0;
}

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
  // Before anything is opened or any thread made: valid standard descriptors; no death by
  // SIGPIPE when the reader of the output has gone (the write fails instead); the stop
  // signals blocked in every thread, taken by the thread that waits for them.
  OpenStandardDescriptors();
  signal(SIGPIPE, SIG_IGN);
  const sigset_t stopSignals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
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
  if (!watchdog) return 0;
  std::atomic<bool> ended{false};
  std::unique_ptr<platform::Thread> stopSignal =
      platform::Thread::Start([server, &ended] { return WaitForStopSignal(*server, ended); });
  // Without that thread the signals would be held for ever: let them act as by default.
  if (!stopSignal) pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
  rpc.Listen(kMinCallThreads, kMaxCalls);
  while (!watchdog->Ended()) support::SleepMs(kThreadPollMs);
  watchdog->Join();
  ended.store(true, std::memory_order_release);
  if (stopSignal) stopSignal->Join();
  return 0;
}

}  // namespace service
