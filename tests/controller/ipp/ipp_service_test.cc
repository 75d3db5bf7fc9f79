// The IPP controller library behind the whole chain: the bidi tool, the client library and
// the service process it starts, talking to real ippeveprinter processes and to peers that
// misbehave. Every test has a scratch RPC directory and a private copy of libbidi-ipp.so
// (so a registry and a service of its own), and kills whatever service of that copy is
// still running at its end.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/controller/ipp/ipp_test_support.h"
#include "tests/e2e/service_processes.h"
#include "tests/support_lib/sim_controller.h"
#include "tests/support_lib/wait_until.h"

extern char** environ;

namespace ipp_test {
namespace {

using ::testing::StartsWith;
using bidi_test::ReadFileText;
using bidi_test::WaitUntil;
using bidi_e2e_test::Services;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// The service's limit for one printer request in the failing-printer test: small, so that
// the test is quick, yet ample for a local printer on a loaded machine.
constexpr int kShortTimeoutMs = 3000;

// A description for the queries of a session that has not fetched the printer's own.
constexpr char kBootstrapPpd[] =
    "*PPD-Adobe: \"4.3\"\n"
    "*FormatVersion: \"4.3\"\n"
    "*LanguageVersion: English\n"
    "*LanguageEncoding: ISOLatin1\n"
    "*ModelName: \"Bootstrap\"\n"
    "*OpenUI *PageSize/Media Size: PickOne\n"
    "*DefaultPageSize: A4\n"
    "*PageSize A4/A4: \"\"\n"
    "*CloseUI: *PageSize\n";

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// The keys of a description: every main keyword (with its "*") that has a default, and
// the free-text keys (written with the "*%KVRUI_" lead-in, as the BiDi group does).
std::set<std::string> Keys(const std::string& ppd) {
  std::set<std::string> keys;
  std::istringstream lines(ppd);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("*%KVRUI_")) line.replace(0, 8, "*");
    if (line.starts_with("*Default")) {
      std::string key = "*";
      key.append(line, 8, line.find(':') - 8);
      keys.insert(key);
    } else if (line.starts_with("*KVRJobNote *")) {
      keys.insert(line.substr(12, line.find('/') - 12));
    }
  }
  return keys;
}

class IppServiceTest : public ::testing::Test {
 protected:
  IppServiceTest() : library_("", "ipp/libbidi-ipp.so") {
    setenv("BIDI_RPC_DIR", (rpc_.path() + "/rpc").c_str(), 1);
    setenv("BIDI_WATCHDOG_PASS_MS", "100", 1);
    // Long enough that the service outlives the pauses between the tool's runs.
    setenv("BIDI_IDLE_LIMIT_MS", "60000", 1);
    unsetenv("BIDI_SERVICE");
    unsetenv("BIDI_LIBRARY");
    unsetenv("BIDI_IPP_TIMEOUT_MS");
    bootstrap_ = library_.File("bootstrap.ppd");
    std::ofstream(bootstrap_) << kBootstrapPpd;
  }
  ~IppServiceTest() override {
    for (pid_t pid : Services(library_.path())) kill(pid, SIGKILL);
    EXPECT_TRUE(WaitUntil([&] { return Services(library_.path()).empty(); }));
    unsetenv("BIDI_RPC_DIR");
    unsetenv("BIDI_IPP_TIMEOUT_MS");
  }

  void SetUp() override {
    if (!DnsSd::Get().ready()) GTEST_SKIP() << "no DNS-SD daemon, and none can be started";
    if (std::system("command -v ippeveprinter >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "ippeveprinter is not installed (package cups-ipp-utils)";
    }
  }

  // Runs the bidi tool with args and --library (the private copy), in the folder folder
  // when one is given; its output goes to files in the scratch folder.
  Result Run(std::vector<std::string> args, const std::string& folder = std::string()) {
    args.insert(args.begin(), BIDI_TOOL);
    args.push_back("--library");
    args.push_back(library_.path());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string out = library_.File("run.out");
    const std::string err = library_.File("run.err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = -1;
    Result result;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = ReadFileText(out);
    result.err = ReadFileText(err);
    return result;
  }

  // Fetches the printer's description through the service into the scratch folder, as a
  // first-time user does: with no description of its own.
  std::string FetchPpd(const Printer& printer) {
    const std::string target = library_.File("fetched.ppd");
    const Result result = Run({"fetch-ppd", printer.uri(), target});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "fetched " + target + "\n");
    return target;
  }

  // The pairs of a query for the given request bits.
  json Query(const std::string& ppd, const std::string& address, const std::string& bits) {
    const Result result = Run({"query", ppd, address, "", "--request", bits, "--json"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    return result.status == 0 ? json::parse(result.out)["keys"] : json::array();
  }

  ScratchDir rpc_;
  bidi_test::SimController library_;
  std::string bootstrap_;
};

std::string ValueIn(const json& keys, const std::string& keyword) {
  for (const json& key : keys) {
    if (key["keyword"] == keyword) return key["value"];
  }
  return "<absent>";
}

TEST_F(IppServiceTest, FetchedDescriptionAnswersEveryRequestBit) {
  auto printer = Printer::Start({});
  ASSERT_NE(printer, nullptr) << "ippeveprinter did not start";
  const std::string ppd = FetchPpd(*printer);
  const std::string text = ReadFileText(ppd);
  ASSERT_THAT(text, StartsWith("*PPD-Adobe:"));
  const std::set<std::string> keywords = Keys(text);
  ASSERT_TRUE(keywords.contains("*PageSize")) << text;

  // Every bit on its own: each pair names a key of the fetched description. (Pairs that
  // name no key, like the other defaults and the printer's description, are left out.)
  for (const char* bits : {"connect", "features", "email", "defaults", "vp1", "vp2"}) {
    SCOPED_TRACE(bits);
    for (const json& key : Query(ppd, printer->uri(), bits)) {
      EXPECT_TRUE(keywords.contains(key["keyword"])) << key.dump();
    }
  }
  // What the test printer reports: US Letter from its main tray, grey at 600 dpi, and the
  // installable options (trays, no duplexer) of the InstallableOptions group.
  const json features = Query(ppd, printer->uri(), "features");
  EXPECT_EQ(ValueIn(features, "*PageSize"), "Letter");
  EXPECT_EQ(ValueIn(features, "*InputSlot"), "Main");
  EXPECT_EQ(ValueIn(features, "*ColorModel"), "Gray");
  EXPECT_EQ(ValueIn(features, "*Resolution"), "600dpi");
  EXPECT_EQ(ValueIn(features, "*OptionTrayMain"), "True");
  EXPECT_EQ(ValueIn(features, "*OptionDuplex"), "False");
  EXPECT_EQ(ValueIn(Query(ppd, printer->uri(), "vp1"), "*PageSize"), "Letter");
  // The e-mail readiness and the printer's description land in the keys of the BiDi
  // group: every list the printer answers reaches the configuration.
  EXPECT_EQ(ValueIn(Query(ppd, printer->uri(), "email"), "*BIDI_EmailReady"), "No");
  const json description = Query(ppd, printer->uri(), "vp2");
  EXPECT_EQ(ValueIn(description, "*printer-name"), printer->name());
  EXPECT_EQ(ValueIn(description, "*printer-state"), "idle");
  EXPECT_EQ(ValueIn(description, "*printer-is-accepting-jobs"), "True");
  EXPECT_EQ(ValueIn(description, "*queued-job-count"), "0");
  // Everything at once gives the union, still all of the description's keys; a virtual
  // printer name the printer does not report is the printer itself, not a silent query.
  for (const char* name : {"", "Some Other Name"}) {
    SCOPED_TRACE(name);
    const Result result = Run({"query", ppd, printer->uri(), name, "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    const json all = json::parse(result.out)["keys"];
    EXPECT_EQ(ValueIn(all, "*PageSize"), "Letter");
    EXPECT_EQ(ValueIn(all, "*BIDI_EmailReady"), "No");
    EXPECT_EQ(ValueIn(all, "*printer-name"), printer->name());
    for (const json& key : all) EXPECT_TRUE(keywords.contains(key["keyword"])) << key.dump();
  }
}

// The lists of one query of everything (connect, features, installables, e-mail, defaults,
// both virtual-printer lists) cost the printer one Get-Printer-Attributes, as its own log
// (-v: one line per request) shows; so does a fetch (connect and the PPD).
TEST_F(IppServiceTest, AQueryOfEveryListAsksThePrinterOnce) {
  auto printer = Printer::Start({"-v"});
  ASSERT_NE(printer, nullptr) << "ippeveprinter did not start";
  auto asked = [&printer] {
    const std::string log = printer->log();
    size_t count = 0;
    for (size_t at = log.find("Get-Printer-Attributes"); at != std::string::npos;
         at = log.find("Get-Printer-Attributes", at + 1)) {
      ++count;
    }
    return count;
  };
  const size_t before = asked();
  const std::string ppd = FetchPpd(*printer);
  EXPECT_EQ(asked() - before, 1u);
  const Result result = Run({"query", ppd, printer->uri(), "", "--json"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(ValueIn(json::parse(result.out)["keys"], "*PageSize"), "Letter");
  EXPECT_EQ(asked() - before, 2u) << printer->log();
}

// A printer that is down, silent, or answers junk fails the query within the service's
// time limit with one line of error, and the same service goes on answering a good one.
TEST_F(IppServiceTest, FailingPrintersFailInTimeAndTheServiceGoesOn) {
  setenv("BIDI_IPP_TIMEOUT_MS", std::to_string(kShortTimeoutMs).c_str(), 1);
  auto printer = Printer::Start({});
  ASSERT_NE(printer, nullptr) << "ippeveprinter did not start";
  const std::string ppd = FetchPpd(*printer);
  const std::vector<pid_t> service = Services(library_.path());
  ASSERT_EQ(service.size(), 1u);

  struct Case {
    const char* what;
    BadPeer::Mode mode;
  };
  for (const Case& c : {Case{"closed port", BadPeer::kRefused}, Case{"silent", BadPeer::kSilent},
                        Case{"junk", BadPeer::kJunk}, Case{"HTTP with a junk body", BadPeer::kHttpJunk},
                        Case{"body shorter than announced", BadPeer::kShortBody}}) {
    SCOPED_TRACE(c.what);
    BadPeer peer(c.mode);
    const std::string address = "ipp://127.0.0.1:" + std::to_string(peer.port()) + "/ipp/print";
    const Clock::time_point start = Clock::now();
    const Result result = Run({"query", ppd, address, ""});
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    std::printf("%s: failed after %lld ms\n", c.what, static_cast<long long>(elapsed.count()));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "bidi: cannot connect to the controller at " + address + "\n");
    // Within the limit, with room for starting the tool on a loaded machine; without one
    // a silent printer would hold the query for good.
    EXPECT_LT(elapsed.count(), 4 * kShortTimeoutMs + 15000);
  }

  EXPECT_EQ(ValueIn(Query(ppd, printer->uri(), "features"), "*PageSize"), "Letter");
  EXPECT_EQ(Services(library_.path()), service);
}

// A relative target names a file in the working folder of the tool that asks, not in that
// of the service (started by an earlier run from another folder): the client makes it
// absolute before it is sent.
TEST_F(IppServiceTest, RelativeTargetLandsInTheCallersFolder) {
  auto printer = Printer::Start({});
  ASSERT_NE(printer, nullptr);
  ScratchDir first;
  ScratchDir second;
  const Result started = Run({"query", bootstrap_, printer->uri(), ""}, first.path());
  ASSERT_EQ(started.status, 0) << started.err;
  const Result fetched = Run({"fetch-ppd", bootstrap_, printer->uri(), "relative.ppd"}, second.path());
  EXPECT_EQ(fetched.status, 0) << fetched.err;
  EXPECT_THAT(ReadFileText(second.path() + "/relative.ppd"), StartsWith("*PPD-Adobe:"));
  EXPECT_NE(access((first.path() + "/relative.ppd").c_str(), F_OK), 0);
}

}  // namespace
}  // namespace ipp_test
