// What the IPP controller tests start and stop: the library itself (through dlopen and the
// entry-point names), a DNS-SD daemon where none runs, real ippeveprinter processes on
// free local ports, and local peers that misbehave (silent, or answering with junk).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "session/controller_api.h"

namespace ipp_test {

using Pairs = std::vector<std::pair<std::string, std::string>>;

std::u16string Utf16(const std::string& text);  // ASCII texts of the tests
std::string Utf8(const char16_t* text);

// A scratch folder, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The library loaded with dlopen, its entry points resolved by name, initialised with the
// given answer time limit (BIDI_IPP_TIMEOUT_MS while QDServerInitialize runs) and, when
// freshMs is 0 or more, that freshness window for a session's kept answer
// (BIDI_IPP_FRESH_MS; else the library's default).
class Library {
 public:
  explicit Library(int timeoutMs, int freshMs = -1);
  ~Library();
  bool loaded() const { return handle_ != nullptr && initialised_; }
  const ControllerExports& api() const { return api_; }
  QDContext* context() { return &context_; }

  // The list calls with their Free calls; the pairs in list order, or nothing (and the
  // status in *status) on failure.
  Pairs Features(QDConnectionBlock* block, intptr_t* status = nullptr);
  Pairs Installables(QDConnectionBlock* block, intptr_t* status = nullptr);
  Pairs Defaults(QDConnectionBlock* block, intptr_t* status = nullptr);
  intptr_t VirtualPrinter(QDConnectionBlock* block, const std::string& name, Pairs* first,
                          Pairs* second);

 private:
  void* handle_ = nullptr;
  bool initialised_ = false;
  ControllerExports api_{};
  QDContext context_ = nullptr;
};

// The value of name in pairs, or "<absent>".
std::string ValueOf(const Pairs& pairs, const std::string& name);

// Runs tests/controller/ipp/dnssd.sh start for the life of the program and stop at its end.
// Under CTest a fixture has started the daemon already, and nothing is started here.
// ready() is false when no daemon runs and none could be started (tests then skip).
// Every program linking this support stops it after its last test.
class DnsSd {
 public:
  static DnsSd& Get();
  bool ready() const { return ready_; }
  void Stop();

 private:
  DnsSd();
  ScratchDir state_;
  bool ready_ = false;
  bool stopped_ = false;
};

// An ippeveprinter process on a free local port, stopped (SIGTERM, then SIGKILL) on
// destruction. The printer's service name is unique to the process and the printer.
class Printer {
 public:
  // arguments are passed before the service name (e.g. {"-a", "file.conf"}). port 0 picks
  // a free port.
  static std::unique_ptr<Printer> Start(const std::vector<std::string>& arguments,
                                        int port = 0);
  ~Printer();
  void Stop();

  int port() const { return port_; }
  const std::string& name() const { return name_; }
  std::string uri() const { return "ipp://localhost:" + std::to_string(port_) + "/ipp/print"; }
  std::string log() const;

 private:
  Printer() = default;
  ScratchDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string name_;
};

// A local TCP peer that misbehaves: kSilent accepts and never answers, kJunk answers any
// request with bytes that are not HTTP, kHttpJunk with an HTTP success whose body is not
// IPP, kShortBody with an HTTP success that sends less than its Content-Length and keeps
// the connection open. kRefused has a bound port that nothing listens on.
class BadPeer {
 public:
  enum Mode { kRefused, kSilent, kJunk, kHttpJunk, kShortBody };
  explicit BadPeer(Mode mode);
  ~BadPeer();
  int port() const { return port_; }

 private:
  void Serve();
  Mode mode_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The path of a fixture file in tests/controller/ipp.
std::string FixturePath(const std::string& name);

}  // namespace ipp_test
