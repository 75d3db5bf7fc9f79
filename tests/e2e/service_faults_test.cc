// Faults around the running service: a controller library that fails or sleeps in each of
// its calls, a client killed in the middle of a call, a process killed while it writes a
// configuration cache, a cache folder that cannot be written, a printer description that
// is replaced, deleted or is no file at all, and an extension module that is no image or
// is cut short. Every test drives the service process through the client library, with a
// private copy of the simulated controller library (so a service and a registry of its
// own) and a scratch RPC directory, and expects failures to stay with the request they
// concern: the call answers, the service goes on serving, and it ends without a
// sanitizer report.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/bidi_client.h"
#include "config/cfg_settings.h"
#include "ppd/file_io_plugin.h"
#include "ppd/res_io_plugin.h"
#include "tests/e2e/service_processes.h"
#include "tests/rpc/rpc_fixture.h"
#include "tests/support_lib/child_process.h"
#include "tests/support_lib/sim_controller.h"
#include "tests/support_lib/test_data.h"

namespace {

using bidi_e2e_test::HasSanitizerReport;
using bidi_e2e_test::ServiceLog;
using bidi_e2e_test::Services;
using bidi_rpc_test::WaitUntil;
using bidi_test::ReadFileText;
using bidi_test::SimController;

constexpr char kAddress[] = "10.1.1.1";
constexpr char kPrinter[] = "Demo Printer";

// The printer description of these tests: every key class, and a key for the e-mail
// readiness, so that every request bit delivers a key. Without *QDScale when asked, so a
// replaced description shows.
std::string PrinterDescription(bool withScale = true) {
  std::istringstream lines(bidi_test::ReadDataFile("config/every_key_class.ppd"));
  std::string text;
  for (std::string line; std::getline(lines, line);) {
    if (!withScale && line.find("QDScale") != std::string::npos) continue;
    if (line == "*End") {
      text +=
          "*OpenUI *BIDI_EmailReady/E-mail: PickOne\n*DefaultBIDI_EmailReady: No\n"
          "*BIDI_EmailReady Yes/Yes: \"\"\n*BIDI_EmailReady No/No: \"\"\n"
          "*CloseUI: *BIDI_EmailReady\n";
    }
    text += line + "\n";
  }
  return text;
}

// The controller's answers; extra adds members to the description.
std::string ControllerDescription(const std::string& ppd, const std::string& extra = "") {
  return R"({
    "features": [["Duplex", "DuplexNoTumble"], ["EFColorMode", "CMYK"]],
    "installables": [["QD_NUMCOPIES", "2"]],
    "defaults": [["QDScale", "200"]],
    "virtual_printers": {"Demo Printer": {"first": [["QDGamma", "1.5"]],
                                          "second": [["QDNote", "Second list"]]}},
    "email_ready": true,
    "discovery": {"text": "Demo controller"},
    "ppd": ")" + ppd + "\"" + extra + "}";
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

void SetModificationTime(const std::string& path, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The files of folder whose names begin with prefix.
std::vector<std::string> FilesStartingWith(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) found.push_back(entry.path().string());
  }
  return found;
}

size_t Occurrences(const std::string& text, const std::string& word) {
  size_t count = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
  return count;
}

// A client session, closed at the end of the scope.
class Session {
 public:
  Session(const std::string& library, const std::string& ppd)
      : session_(BiDiClientOpenU8(library.c_str(), ppd.c_str(), kAddress, kPrinter)),
        error_(BiDiClientLastErrorText()) {}
  ~Session() { Close(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void Close() { BiDiClientClose(&session_); }
  BiDiClientSession* get() const { return session_; }
  const std::string& error() const { return error_; }

 private:
  BiDiClientSession* session_;
  std::string error_;
};

// The pairs that the requests of what delivered, one "keyword<TAB>value" line each;
// nothing when the call delivered none.
std::optional<std::vector<std::string>> Data(BiDiClientSession* session, int32_t what) {
  size_t size = 0;
  char* data = nullptr;
  if (!BiDiClientGetDataU8(session, what, &size, &data)) return std::nullopt;
  std::vector<std::string> lines;
  size_t at = 0;
  const auto part = [&] {
    const size_t length = strnlen(data + at, size - at);
    std::string text(data + at, length);
    at = std::min(size, at + length + 1);
    return text;
  };
  while (at < size && data[at] != '\0') {
    std::string keyword = part();
    lines.push_back(keyword + "\t" + part());
    if (at < size && data[at] == '\0') ++at;  // the pair's closing NUL
  }
  BiDiClientFree(data);
  return lines;
}

bool HasLine(const std::optional<std::vector<std::string>>& lines, const std::string& prefix) {
  if (!lines) return false;
  for (const std::string& line : *lines) {
    if (line.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

std::string Joined(const std::optional<std::vector<std::string>>& lines) {
  if (!lines) return "(no data)";
  std::string text;
  for (const std::string& line : *lines) text += line + "|";
  return text;
}

// What a client asks of a session, each with the answer that the demo controller gives.
enum Probe { kConnected, kFeatures, kEmail, kDefaults, kVirtualPrinters, kDiscover, kFetch };
constexpr Probe kEveryProbe[] = {kConnected, kFeatures,       kEmail, kDefaults,
                                 kVirtualPrinters, kDiscover, kFetch};
const char* const kProbeNames[] = {"connected", "features", "email", "defaults",
                                   "virtual printers", "discover", "fetch"};

struct Outcome {
  bool normal;            // the demo controller's answer came
  BiDiClientError error;  // how the call itself went
  std::string errorText;
};

// Runs probe on session; a fetch goes to target.
Outcome Ask(Probe probe, BiDiClientSession* session, const std::string& ppd,
            const std::string& target) {
  bool normal = false;
  switch (probe) {
    case kConnected:
      normal = BiDiClientIsConnected(session) == 1;
      break;
    case kFeatures: {
      const auto lines = Data(session, BIDI_REQUEST_FEATURES);
      normal = HasLine(lines, "*Duplex\tDuplexNoTumble") && HasLine(lines, "*QD_NUMCOPIES\t2");
      break;
    }
    case kEmail:
      normal = HasLine(Data(session, BIDI_REQUEST_EMAIL), "*BIDI_EmailReady\tYes");
      break;
    case kDefaults:
      normal = HasLine(Data(session, BIDI_REQUEST_DEFAULTS), "*QDScale\t200");
      break;
    case kVirtualPrinters: {
      const auto lines = Data(session, BIDI_REQUEST_VP1 | BIDI_REQUEST_VP2);
      normal = HasLine(lines, "*QDGamma\t1.5") && HasLine(lines, "*QDNote\tSecond list");
      break;
    }
    case kDiscover: {
      size_t size = 0;
      char* data = nullptr;
      normal = BiDiClientDiscoverU8(session, "first", "second", 7, &size, &data) == 1 &&
               std::string(data, size) == "Demo controller";
      BiDiClientFree(data);
      break;
    }
    case kFetch:
      normal = BiDiClientGetPPDU8(session, target.c_str()) == 1 &&
               ReadFileText(target) == ReadFileText(ppd);
      break;
  }
  return {normal, BiDiClientLastError(), BiDiClientLastErrorText()};
}

// --- Helper processes.

// A cache-file maker whose writer is killed (SIGKILL, by itself) once it has written
// killAt bytes, or right after closing the file for kKillAfterClose: the very code that
// writes the cache, stopped at a point of the test's choosing.
constexpr int64_t kKillAfterClose = -2;
constexpr int64_t kNoKill = -1;

class KilledWriter : public PPDParser::CFileIOPlugIn {
 public:
  explicit KilledWriter(int64_t killAt) : killAt_(killAt) {}
  uint32_t Write(const void* buffer, uint32_t count) override {
    if (killAt_ >= 0 && written_ + count >= killAt_) {
      const auto part = static_cast<uint32_t>(killAt_ - written_);
      if (part > 0 && CFileIOPlugIn::Write(buffer, part) != part) return 0;
      raise(SIGKILL);
    }
    written_ += count;
    return CFileIOPlugIn::Write(buffer, count);
  }
  int Close() override {
    const bool wasOpen = is_open();
    const int closed = CFileIOPlugIn::Close();
    if (wasOpen && killAt_ == kKillAfterClose) raise(SIGKILL);
    return closed;
  }

 private:
  const int64_t killAt_;
  int64_t written_ = 0;
};

class KilledWriterMaker : public PPDParser::CFileIOPlugIn {
 public:
  explicit KilledWriterMaker(int64_t killAt) : killAt_(killAt) {}
  std::unique_ptr<PPDParser::CBaseFileIOPlugIn> CreateInstance(const char16_t* name,
                                                               uint16_t /*language*/) override {
    auto writer = std::make_unique<KilledWriter>(killAt_);
    writer->Init(name);
    return writer;
  }

 private:
  const int64_t killAt_;
};

std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// "KILLAT PPD": builds the configuration of PPD (with its .LAN module and .PBJ cache
// beside it, as the service does) and answers "built <cache files written>", unless the
// cache writer kills the process first.
int BuildRole(const std::string& argument) {
  const size_t space = argument.find(' ');
  const int64_t killAt = std::stoll(argument.substr(0, space));
  const std::string ppd = argument.substr(space + 1);
  const std::string stem = ppd.substr(0, ppd.rfind('.'));
  const std::u16string ppdPath = Wide(ppd);
  const std::u16string modulePath = Wide(stem + ".LAN");
  const std::u16string cachePath = Wide(stem + ".PBJ");
  PPDParser::CResIOPlugIn resources;
  resources.Init(modulePath.c_str(), nullptr, u"PPD", nullptr, 0);
  PPDParser::CFileIOPlugIn files;
  KilledWriterMaker cache(killAt);
  cache.Init(cachePath.c_str());
  config::CfgSettings settings(ppdPath.c_str(), &files, &cache, u"IDR_PPDEXTENSIONS",
                               &resources);
  if (settings.GetDefaults() == nullptr) return 1;
  std::printf("built %d\n", settings.counters().cacheWrites);
  return 0;
}

// "UID FILE-SIZE-LIMIT RPC-DIR LIBRARY PPD": a client as user UID (unless -1), with its
// files (and so those of the service it starts) limited to FILE-SIZE-LIMIT bytes (unless
// 0) and the file-size signal ignored. Opens two sessions one after the other and
// answers "data <pairs>" for each, with every request's pairs joined by "|".
int LimitedClientRole(const std::string& argument) {
  std::istringstream words(argument);
  long long uid = -1;
  long long limit = 0;
  std::string rpcDir, library, ppd;
  words >> uid >> limit >> rpcDir >> library >> ppd;
  if (limit > 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit size{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    if (setrlimit(RLIMIT_FSIZE, &size) != 0) return 126;
  }
  if (uid >= 0 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(uid)) != 0 ||
                   setuid(static_cast<uid_t>(uid)) != 0)) {
    return 126;
  }
  setenv("BIDI_RPC_DIR", rpcDir.c_str(), 1);
  for (int round = 0; round < 2; ++round) {
    Session session(library, ppd);
    if (session.get() == nullptr) {
      std::printf("not open: %s\n", session.error().c_str());
    } else {
      std::printf("data %s\n", Joined(Data(session.get(), BIDI_REQUEST_ALL)).c_str());
    }
    std::fflush(stdout);
  }
  return 0;
}

// "LIBRARY PPD": opens a session, answers "open", then reads one command, answers
// "calling" and makes the call it names (during which the test kills it): "features"
// waits for the features, "fetch TARGET" fetches the description into TARGET.
int CallingClientRole(const std::string& argument) {
  const size_t space = argument.find(' ');
  Session session(argument.substr(0, space), argument.substr(space + 1));
  std::printf("%s\n", session.get() != nullptr ? "open" : session.error().c_str());
  std::fflush(stdout);
  char line[4096];
  if (std::fgets(line, sizeof line, stdin) == nullptr) return 0;
  const std::string command(line, strcspn(line, "\n"));
  std::printf("calling\n");
  std::fflush(stdout);
  if (command == "features") {
    std::printf("answered %s\n", Joined(Data(session.get(), BIDI_REQUEST_FEATURES)).c_str());
  } else if (command.rfind("fetch ", 0) == 0) {
    std::printf("answered %d\n", BiDiClientGetPPDU8(session.get(), command.c_str() + 6));
  }
  return 0;
}

const int kRoles = bidi_test::RunChildRoleIfAsked({{"build", &BuildRole},
                                                   {"limited", &LimitedClientRole},
                                                   {"calling", &CallingClientRole}});

// --- The fixture.

class ServiceFaultsTest : public ::testing::Test {
 protected:
  ServiceFaultsTest() : files_("") {
    ppd_ = files_.File("printer.ppd");
    cache_ = files_.File("printer.PBJ");
    WriteText(ppd_, PrinterDescription());
    // Short watchdog periods: a service stops soon after its last client.
    setenv("BIDI_WATCHDOG_PASS_MS", "100", 1);
    setenv("BIDI_IDLE_LIMIT_MS", "1500", 1);
    // A call that hangs fails its test instead of hanging it; a service that is slow to
    // start or to go (a sanitized build on a loaded machine) is waited for.
    setenv("BIDI_CALL_TIMEOUT_MS", "60000", 1);
    setenv("BIDI_START_TIMEOUT_MS", "120000", 1);
    unsetenv("BIDI_SERVICE");
  }
  ~ServiceFaultsTest() override {
    for (const std::string& library : libraries_) StopServices(library);
    unsetenv("BIDI_CALL_TIMEOUT_MS");
    unsetenv("BIDI_START_TIMEOUT_MS");
  }

  // A controller library of the test's own answering the demo description with extra.
  std::unique_ptr<SimController> Controller(const std::string& extra = "") {
    auto sim = std::make_unique<SimController>(ControllerDescription(ppd_, extra));
    libraries_.push_back(sim->path());
    return sim;
  }

  static void StopServices(const std::string& library) {
    for (pid_t pid : Services(library)) kill(pid, SIGKILL);
    EXPECT_TRUE(WaitUntil([&] { return Services(library).empty(); }));
  }

  // With its last session closed, the service of sim stops by itself and its log holds
  // no sanitizer report (leaks are reported at that exit).
  void ExpectServiceEndsCleanly(const SimController& sim, const std::string& rpcDir = "") {
    EXPECT_TRUE(WaitUntil([&] { return Services(sim.path()).empty(); }, 60000));
    const std::string log = ServiceLog(rpcDir.empty() ? rpc_dir_.dir() : rpcDir, sim.base());
    EXPECT_FALSE(HasSanitizerReport(log)) << log;
  }

  std::string NextTarget() { return files_.File("fetched" + std::to_string(fetches_++) + ".ppd"); }

  bidi_rpc_test::ScratchRpcDir rpc_dir_;
  SimController files_;  // the scratch folder of the printer description and its files
  std::string ppd_;
  std::string cache_;
  std::vector<std::string> libraries_;
  int fetches_ = 0;
};

// --- The controller library failing or sleeping.

TEST_F(ServiceFaultsTest, ControllerFailingEachCallFailsOnlyTheRequestsThatNeedIt) {
  const std::set<Probe> every(std::begin(kEveryProbe), std::end(kEveryProbe));
  std::set<Probe> needsConnection = every;
  needsConnection.erase(kDiscover);
  struct Case {
    const char* entry;
    std::set<Probe> failing;
  };
  const Case cases[] = {
      {"QDServerInitialize", every},  // tried again, and failing, at every use
      {"QDServerTerminate", {}},
      {"QDServerConnect", needsConnection},
      {"QDServerDisconnect", {}},
      {"QDServerGetFeaturesList", {kFeatures}},
      {"QDServerFreeFeaturesList", {}},
      {"QDServerGetInstallablesList", {kFeatures}},  // both lists or nothing
      {"QDServerFreeInstallablesList", {}},
      {"QDServerGetEMailNotifyInfo", {kEmail}},
      {"QDServerGetMultipleDefaults", {kDefaults}},
      {"QDServerFreeMultipleDefaults", {}},
      {"QDServerGetVPAttributes", {kVirtualPrinters}},
      {"QDServerFreeVPAttributes", {}},
      {"QDServerDiscover", {kDiscover}},
      {"QDServerFreeDiscover", {}},
      {"QDServerGetPPD", {kFetch}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    auto sim = Controller(std::string(R"(, "fail": [")") + c.entry + "\"]");
    // In two sessions, the second asked after the first is closed: the service goes on
    // serving. (The second is opened first, so that the service is never idle between.)
    auto first = std::make_unique<Session>(sim->path(), ppd_);
    Session second(sim->path(), ppd_);
    for (Session* session : {first.get(), &second}) {
      ASSERT_NE(session->get(), nullptr) << session->error();
      for (Probe probe : kEveryProbe) {
        SCOPED_TRACE(kProbeNames[probe]);
        const Outcome outcome = Ask(probe, session->get(), ppd_, NextTarget());
        EXPECT_EQ(outcome.normal, c.failing.count(probe) == 0);
        // A failed request, not a failed call: the service answered.
        EXPECT_EQ(outcome.error, BIDI_CLIENT_OK) << outcome.errorText;
      }
      if (session == first.get()) first.reset();
    }
    second.Close();
    ExpectServiceEndsCleanly(*sim);
  }
}

TEST_F(ServiceFaultsTest, ControllerSleepingInACallHoldsUpOnlyTheRequestsThatNeedIt) {
  // Calls that sleep for minutes. The client waiting for one gives up after its own call
  // timeout; meanwhile a second session of the same service is served in full, except for
  // what needs that very call.
  constexpr char kHeldClose[] = "close";
  struct Case {
    const char* entry;
    std::optional<Probe> held;  // none: the close is held
    std::set<Probe> unaffected;
  };
  const auto allBut = [](std::set<Probe> excluded) {
    std::set<Probe> probes;
    for (Probe probe : kEveryProbe) {
      if (excluded.count(probe) == 0) probes.insert(probe);
    }
    return probes;
  };
  const Case cases[] = {
      {"QDServerConnect", kConnected, {kDiscover}},
      {"QDServerDisconnect", std::nullopt, allBut({})},
      {"QDServerGetFeaturesList", kFeatures, allBut({kFeatures})},
      {"QDServerFreeFeaturesList", kFeatures, allBut({kFeatures})},
      {"QDServerGetInstallablesList", kFeatures, allBut({kFeatures})},
      {"QDServerFreeInstallablesList", kFeatures, allBut({kFeatures})},
      {"QDServerGetEMailNotifyInfo", kEmail, allBut({kEmail})},
      {"QDServerGetMultipleDefaults", kDefaults, allBut({kDefaults})},
      {"QDServerFreeMultipleDefaults", kDefaults, allBut({kDefaults})},
      {"QDServerGetVPAttributes", kVirtualPrinters, allBut({kVirtualPrinters})},
      {"QDServerFreeVPAttributes", kVirtualPrinters, allBut({kVirtualPrinters})},
      {"QDServerDiscover", kDiscover, allBut({kDiscover})},
      {"QDServerGetPPD", kFetch, allBut({kFetch})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    auto sim = Controller(std::string(R"(, "delay_ms": {")") + c.entry + "\": 600000}");
    setenv("BIDI_CALL_TIMEOUT_MS", "5000", 1);
    Session held(sim->path(), ppd_);
    setenv("BIDI_CALL_TIMEOUT_MS", "60000", 1);
    ASSERT_NE(held.get(), nullptr) << held.error();
    if (c.held) {
      SCOPED_TRACE(kProbeNames[*c.held]);
      const Outcome outcome = Ask(*c.held, held.get(), ppd_, NextTarget());
      EXPECT_FALSE(outcome.normal);
      EXPECT_EQ(outcome.error, BIDI_CLIENT_CALL_TIMEOUT) << outcome.errorText;
      EXPECT_EQ(outcome.errorText.find('\n'), std::string::npos) << outcome.errorText;
    } else {
      SCOPED_TRACE(kHeldClose);
      EXPECT_TRUE(Ask(kConnected, held.get(), ppd_, NextTarget()).normal);
      held.Close();
      EXPECT_EQ(BiDiClientLastError(), BIDI_CLIENT_CALL_TIMEOUT) << BiDiClientLastErrorText();
    }

    Session other(sim->path(), ppd_);
    ASSERT_NE(other.get(), nullptr) << other.error();
    for (Probe probe : c.unaffected) {
      SCOPED_TRACE(kProbeNames[probe]);
      const Outcome outcome = Ask(probe, other.get(), ppd_, NextTarget());
      EXPECT_TRUE(outcome.normal) << outcome.errorText;
    }
    // The sleeping call would hold up the service's end: it is stopped instead, and the
    // sessions' client sides are freed at once.
    StopServices(sim->path());
  }

  // Calls that the library makes under the server's lock (initialisation, releasing a
  // discovery result) or at the end (termination) hold up the others while they sleep,
  // but only for as long as they sleep.
  for (const char* entry : {"QDServerInitialize", "QDServerFreeDiscover", "QDServerTerminate"}) {
    SCOPED_TRACE(entry);
    auto sim = Controller(std::string(R"(, "delay_ms": {")") + entry + "\": 1500}");
    {
      Session session(sim->path(), ppd_);
      ASSERT_NE(session.get(), nullptr) << session.error();
      for (Probe probe : kEveryProbe) {
        SCOPED_TRACE(kProbeNames[probe]);
        const Outcome outcome = Ask(probe, session.get(), ppd_, NextTarget());
        EXPECT_TRUE(outcome.normal) << outcome.errorText;
      }
    }
    ExpectServiceEndsCleanly(*sim);
  }
}

TEST_F(ServiceFaultsTest, ClientKilledInTheMiddleOfACallIsRunDown) {
  // The call sleeps in the library, on the session's worker or on its fetch thread.
  struct Case {
    const char* entry;
    std::string command;
  };
  const Case cases[] = {{"QDServerGetFeaturesList", "features"},
                        {"QDServerGetPPD", "fetch " + files_.File("fetched.ppd")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    const std::string calls = files_.File(std::string(c.entry) + ".log");
    auto sim = Controller(std::string(R"(, "delay_ms": {")") + c.entry +
                          R"(": 3000}, "call_log": ")" + calls + "\"");
    auto client = bidi_test::ChildProcess::Start("calling", sim->path() + " " + ppd_);
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(client->ReadLine(60000).value_or("nothing"), "open");
    client->Send(c.command);
    ASSERT_EQ(client->ReadLine(60000).value_or("nothing"), "calling");
    // The service has taken the call up once the session is connected.
    ASSERT_TRUE(WaitUntil(
        [&] { return ReadFileText(calls).find("QDServerConnect") != std::string::npos; }, 60000));
    client->Kill();

    // Another client is served meanwhile.
    {
      Session other(sim->path(), ppd_);
      ASSERT_NE(other.get(), nullptr) << other.error();
      EXPECT_TRUE(Ask(kDefaults, other.get(), ppd_, "").normal);
    }
    // The killed client's session ends once its call is done: it is disconnected, like
    // the other one.
    EXPECT_TRUE(WaitUntil(
        [&] { return Occurrences(ReadFileText(calls), "QDServerDisconnect") == 2; }, 60000))
        << ReadFileText(calls);
    ExpectServiceEndsCleanly(*sim);
  }
}

// --- The configuration cache.

TEST_F(ServiceFaultsTest, ProcessKilledWhileWritingTheCacheLeavesNoFileThatIsTrusted) {
  const time_t now = time(nullptr) - 1000;
  // The clean build: its cache file and the pairs that a session gets from it.
  const std::string cleanFolder = files_.File("clean");
  std::filesystem::create_directory(cleanFolder);
  const std::string cleanPpd = cleanFolder + "/printer.ppd";
  WriteText(cleanPpd, ReadFileText(ppd_));
  SetModificationTime(cleanPpd, now);
  SetModificationTime(ppd_, now);
  const auto build = [](const std::string& ppd, int64_t killAt) {
    auto child = bidi_test::ChildProcess::Start("build", std::to_string(killAt) + " " + ppd);
    EXPECT_NE(child, nullptr);
    if (child == nullptr) return std::string();
    const std::string line = child->ReadLine(60000).value_or("");
    const std::optional<int> status = child->Wait(60000);
    if (killAt == kNoKill) {
      EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    } else {
      EXPECT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL)
          << "not killed at " << killAt << ": " << line;
    }
    return line;
  };
  ASSERT_EQ(build(cleanPpd, kNoKill), "built 1");
  const std::string clean = ReadFileText(cleanFolder + "/printer.PBJ");
  const int64_t size = static_cast<int64_t>(clean.size());
  ASSERT_GT(size, 219);

  auto sim = Controller();
  const auto query = [&](const std::string& ppd) {
    Session session(sim->path(), ppd);
    EXPECT_NE(session.get(), nullptr) << session.error();
    const std::string pairs = Joined(Data(session.get(), BIDI_REQUEST_ALL));
    session.Close();
    StopServices(sim->path());  // the next query is made by a new process
    return pairs;
  };
  const std::string cleanPairs = query(cleanPpd);
  ASSERT_NE(cleanPairs.find("*QDScale\t200"), std::string::npos) << cleanPairs;

  // Killed before, inside and after the header, inside the blocks, before the last byte,
  // before closing and before renaming.
  const int64_t points[] = {0, 1, 217, 218, 219, size / 2, size - 1, size, kKillAfterClose};
  for (bool stale : {false, true}) {
    for (int64_t point : points) {
      SCOPED_TRACE(std::string(stale ? "over a stale cache" : "without a cache") +
                   ", killed at " + std::to_string(point));
      for (const std::string& file : FilesStartingWith(files_.dir(), "printer.PBJ")) {
        std::filesystem::remove(file);
      }
      std::string old;
      if (stale) {
        SetModificationTime(ppd_, now - 100);
        ASSERT_EQ(build(ppd_, kNoKill), "built 1");
        old = ReadFileText(cache_);
        SetModificationTime(ppd_, now);
      }
      build(ppd_, point);
      // The cache's name holds the old file, whole, or nothing.
      EXPECT_EQ(std::filesystem::exists(cache_), stale);
      EXPECT_EQ(ReadFileText(cache_), old);
      const std::vector<std::string> left = FilesStartingWith(files_.dir(), "printer.PBJ.");
      ASSERT_EQ(left.size(), 1u);
      if (!stale) {
        // Even a torn file under the cache's name is never trusted.
        std::filesystem::rename(left[0], cache_);
      }
      EXPECT_EQ(query(ppd_), cleanPairs);
      EXPECT_TRUE(ReadFileText(cache_) == clean) << "the cache is not the clean build's";
    }
  }

  // A whole file is trusted: the next process reads it rather than building again.
  std::filesystem::remove(cache_);
  ASSERT_EQ(build(ppd_, kNoKill), "built 1");
  struct stat before{};
  ASSERT_EQ(stat(cache_.c_str(), &before), 0);
  EXPECT_EQ(query(ppd_), cleanPairs);
  struct stat after{};
  ASSERT_EQ(stat(cache_.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(ServiceFaultsTest, CacheFolderThatCannotBeWrittenLeavesTheServiceAnsweringFromMemory) {
  // The pairs of a session on a writable folder, for comparison.
  const std::string expected = [&] {
    auto sim = Controller();
    Session session(sim->path(), ppd_);
    std::string pairs = Joined(Data(session.get(), BIDI_REQUEST_ALL));
    session.Close();
    StopServices(sim->path());
    return pairs;
  }();
  ASSERT_NE(expected.find("*QDScale\t200"), std::string::npos) << expected;
  const int64_t cacheSize = static_cast<int64_t>(ReadFileText(cache_).size());
  ASSERT_GT(cacheSize, 0);

  // Each client (and so the service it starts) runs in a helper process: "full" with a
  // file-size limit below the cache's size (writes fail with EFBIG), "read-only" as
  // another user than the folder's owner (as root) or with the folder's write permission
  // taken away (as anyone else, for whom permissions hold).
  const bool root = geteuid() == 0;
  struct Case {
    const char* name;
    long long uid;
    int64_t limit;
  };
  const Case cases[] = {{"full", -1, cacheSize / 2},
                        {"read-only", root ? 65534 : -1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(cache_);
    auto sim = Controller();
    std::string rpcDir = rpc_dir_.dir();
    if (c.uid >= 0) {
      // The other user reaches the library, the description and an RPC directory of its
      // own, but cannot write beside the description.
      rpcDir = rpc_dir_.root() + "/rpc-" + std::to_string(c.uid);
      std::filesystem::create_directory(rpcDir);
      ASSERT_EQ(chown(rpcDir.c_str(), static_cast<uid_t>(c.uid), static_cast<gid_t>(c.uid)), 0);
      ASSERT_EQ(chmod(rpcDir.c_str(), 0700), 0);
      ASSERT_EQ(chmod(rpc_dir_.root().c_str(), 0755), 0);
      ASSERT_EQ(chmod(sim->dir().c_str(), 0755), 0);
      ASSERT_EQ(chmod(files_.dir().c_str(), 0755), 0);
    } else if (c.limit == 0) {
      ASSERT_EQ(chmod(files_.dir().c_str(), 0555), 0);
    }
    auto client = bidi_test::ChildProcess::Start(
        "limited", std::to_string(c.uid) + " " + std::to_string(c.limit) + " " + rpcDir + " " +
                       sim->path() + " " + ppd_);
    ASSERT_NE(client, nullptr);
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(client->ReadLine(60000).value_or("nothing"), "data " + expected);
    }
    const std::optional<int> status = client->Wait(60000);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    chmod(files_.dir().c_str(), 0700);
    EXPECT_FALSE(std::filesystem::exists(cache_));
    EXPECT_TRUE(FilesStartingWith(files_.dir(), "printer.PBJ").empty());
    ExpectServiceEndsCleanly(*sim, rpcDir);
  }
}

// --- The printer description and its extension module.

TEST_F(ServiceFaultsTest, DescriptionReplacedOrDeletedWhileSessionsUseIt) {
  auto sim = Controller();
  Session first(sim->path(), ppd_);
  ASSERT_NE(first.get(), nullptr) << first.error();
  const auto built = Data(first.get(), BIDI_REQUEST_ALL);
  ASSERT_TRUE(HasLine(built, "*QDScale\t200")) << Joined(built);
  ASSERT_TRUE(HasLine(built, "*Duplex\tDuplexNoTumble")) << Joined(built);
  struct stat original{};
  ASSERT_EQ(stat(ppd_.c_str(), &original), 0);

  // Replaced (a new file renamed over it, without *QDScale), then deleted: the service
  // keeps the model it built for the path, for the sessions it has and for new ones.
  const std::string replacement = files_.File("replacement.ppd");
  WriteText(replacement, PrinterDescription(/*withScale=*/false));
  SetModificationTime(replacement, original.st_mtime + 10);
  ASSERT_EQ(std::rename(replacement.c_str(), ppd_.c_str()), 0);
  EXPECT_EQ(Joined(Data(first.get(), BIDI_REQUEST_ALL)), Joined(built));
  {
    Session second(sim->path(), ppd_);
    EXPECT_EQ(Joined(Data(second.get(), BIDI_REQUEST_ALL)), Joined(built));
  }
  const std::string kept = ReadFileText(ppd_);
  ASSERT_EQ(std::remove(ppd_.c_str()), 0);
  EXPECT_EQ(Joined(Data(first.get(), BIDI_REQUEST_ALL)), Joined(built));
  {
    Session third(sim->path(), ppd_);
    EXPECT_EQ(Joined(Data(third.get(), BIDI_REQUEST_ALL)), Joined(built));
  }
  first.Close();
  ExpectServiceEndsCleanly(*sim);

  // A new service reads the description as it now is: none, then the replacement (with
  // the cache of the first one beside it, which it no longer trusts).
  {
    Session session(sim->path(), ppd_);
    ASSERT_NE(session.get(), nullptr) << session.error();
    EXPECT_EQ(Joined(Data(session.get(), BIDI_REQUEST_ALL)), "(no data)");
    EXPECT_EQ(BiDiClientLastError(), BIDI_CLIENT_OK) << BiDiClientLastErrorText();
    EXPECT_EQ(BiDiClientIsConnected(session.get()), 1);
  }
  ExpectServiceEndsCleanly(*sim);
  WriteText(ppd_, kept);
  SetModificationTime(ppd_, original.st_mtime + 10);
  {
    Session session(sim->path(), ppd_);
    const auto replaced = Data(session.get(), BIDI_REQUEST_ALL);
    EXPECT_FALSE(HasLine(replaced, "*QDScale")) << Joined(replaced);
    EXPECT_TRUE(HasLine(replaced, "*Duplex\tDuplexNoTumble")) << Joined(replaced);
  }
  ExpectServiceEndsCleanly(*sim);
}

TEST_F(ServiceFaultsTest, DescriptionPathThatNamesNoFileReadsAsEmptyWithoutHanging) {
  const std::string folder = files_.File("folder.ppd");
  const std::string fifo = files_.File("fifo.ppd");
  const std::string device = files_.File("zero.ppd");
  std::filesystem::create_directory(folder);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", device);
  auto sim = Controller();
  for (const std::string& path : {folder, fifo, device}) {
    SCOPED_TRACE(path);
    Session session(sim->path(), path);
    ASSERT_NE(session.get(), nullptr) << session.error();
    EXPECT_EQ(Joined(Data(session.get(), BIDI_REQUEST_ALL)), "(no data)");
    EXPECT_EQ(BiDiClientLastError(), BIDI_CLIENT_OK) << BiDiClientLastErrorText();
    EXPECT_EQ(BiDiClientIsConnected(session.get()), 1);
  }
  {
    Session session(sim->path(), ppd_);
    EXPECT_TRUE(Ask(kFeatures, session.get(), ppd_, "").normal);
  }
  ExpectServiceEndsCleanly(*sim);
}

TEST_F(ServiceFaultsTest, ExtensionModuleThatIsNoImageOrIsCutShort) {
  const std::string module = files_.File("printer.LAN");
  std::filesystem::copy_file(std::string(BIDI_TEST_MODULES) + "/extensions64.lan", module);
  const auto moduleSize = std::filesystem::file_size(module);
  auto sim = Controller();
  Session first(sim->path(), ppd_);
  ASSERT_NE(first.get(), nullptr) << first.error();
  // The extension's key, set by the controller.
  const auto loaded = Data(first.get(), BIDI_REQUEST_FEATURES);
  ASSERT_TRUE(HasLine(loaded, "*EFColorMode\tCMYK")) << Joined(loaded);

  // Cut short while the service has it loaded: the model built from it stays whole.
  std::filesystem::resize_file(module, moduleSize / 2);
  EXPECT_EQ(Joined(Data(first.get(), BIDI_REQUEST_FEATURES)), Joined(loaded));
  {
    Session second(sim->path(), ppd_);
    EXPECT_EQ(Joined(Data(second.get(), BIDI_REQUEST_FEATURES)), Joined(loaded));
  }
  first.Close();
  ExpectServiceEndsCleanly(*sim);

  // Built again from the damaged module, and from one that is no image at all: the
  // description's own keys, without the extension's.
  const std::string kNotAnImage = "MZ but nothing of an image after it\n";
  for (const std::string* damage : {static_cast<const std::string*>(nullptr), &kNotAnImage}) {
    SCOPED_TRACE(damage == nullptr ? "cut short" : "no image");
    if (damage != nullptr) WriteText(module, *damage);
    std::filesystem::remove(cache_);
    {
      Session session(sim->path(), ppd_);
      const auto features = Data(session.get(), BIDI_REQUEST_FEATURES);
      EXPECT_TRUE(HasLine(features, "*Duplex\tDuplexNoTumble")) << Joined(features);
      EXPECT_FALSE(HasLine(features, "*EFColorMode")) << Joined(features);
    }
    ExpectServiceEndsCleanly(*sim);
  }
}

}  // namespace
