// The whole chain: the bidi tool, the client library, the service process it starts and
// the simulated controller library. Every test has a scratch RPC directory and a private
// copy of the controller library (so a registry and a service of its own), runs the
// service with shortened watchdog periods, and kills whatever service of its library is
// still running at its end.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "client/bidi_client.h"
#include "tests/e2e/service_processes.h"
#include "tests/rpc/rpc_fixture.h"
#include "tests/support_lib/child_process.h"
#include "tests/support_lib/sim_controller.h"
#include "tests/support_lib/test_data.h"

extern char** environ;

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using bidi_e2e_test::Services;
using bidi_rpc_test::WaitUntil;
using bidi_test::ReadFileText;
using nlohmann::json;

// A client that holds a session open until its input ends: "library ppd" as argument.
int HoldSession(const std::string& argument) {
  const size_t space = argument.find(' ');
  BiDiClientSession* session = BiDiClientOpenU8(argument.substr(0, space).c_str(),
                                                argument.substr(space + 1).c_str(), "10.1.1.1",
                                                "Demo Printer");
  std::printf("%s\n", session != nullptr ? "open" : BiDiClientLastErrorText());
  std::fflush(stdout);
  char line[64];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
  }
  BiDiClientClose(&session);
  return 0;
}

const int kRoles = bidi_test::RunChildRoleIfAsked({{"hold", &HoldSession}});

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Description(const std::string& ppd, const std::string& extra = "") {
  return R"({
    "features": [["Duplex", "DuplexNoTumble"], ["QD Darkness", "4"]],
    "installables": [["QD_NUMCOPIES", "2"]],
    "defaults": [["QDNote", "Set by the controller"], ["QDScale", "200"]],
    "virtual_printers": {"Demo Printer": {"first": [["QDGamma", "1.5"]],
                                          "second": [["QDNote", "Second list"]]}},
    "email_ready": true,
    "discovery": {"text": "D\u00e9mo controller 127.0.0.1", "bom": true},
    "refuse_connect": ["192.0.2.1"],
    "ppd": ")" + ppd + "\"" + extra + "}";
}

class EndToEndTest : public ::testing::Test {
 protected:
  EndToEndTest() : sim_("") {
    // A private copy of the printer description: the service writes its cache beside it.
    ppd_ = sim_.File("printer.ppd");
    std::ofstream(ppd_) << bidi_test::ReadDataFile("config/every_key_class.ppd");
    sim_.WriteDescription(Description(ppd_));
    // Short watchdog periods: a service stops soon after its last client.
    setenv("BIDI_WATCHDOG_PASS_MS", "100", 1);
    setenv("BIDI_IDLE_LIMIT_MS", "1500", 1);
    unsetenv("BIDI_SERVICE");
    unsetenv("BIDI_LIBRARY");
  }
  ~EndToEndTest() override {
    for (pid_t pid : Services(sim_.path())) kill(pid, SIGKILL);
    EXPECT_TRUE(WaitUntil([&] { return Services(sim_.path()).empty(); }));
    unsetenv("BIDI_SERVICE");
  }

  // Starts bidi with args and --library (the private controller copy unless given), its
  // output going to files in the scratch folder; returns its process id.
  pid_t Start(std::vector<std::string> args, const std::string& name,
              const std::string& library = "") {
    args.insert(args.begin(), BIDI_TOOL);
    args.push_back("--library");
    args.push_back(library.empty() ? sim_.path() : library);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, sim_.File(name + ".out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, sim_.File(name + ".err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  Result Finish(pid_t pid, const std::string& name) {
    Result result;
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    result.out = ReadFileText(sim_.File(name + ".out"));
    result.err = ReadFileText(sim_.File(name + ".err"));
    return result;
  }

  Result Run(const std::vector<std::string>& args, const std::string& library = "") {
    return Finish(Start(args, "run", library), "run");
  }

  // The service's log in the RPC directory, and how often a client started the service.
  std::string Log() {
    return bidi_e2e_test::ServiceLog(rpc_dir_.dir(), sim_.base());
  }
  int Starts() {
    const std::string log = Log();
    int starts = 0;
    for (size_t at = log.find(": starting "); at != std::string::npos;
         at = log.find(": starting ", at + 1)) {
      ++starts;
    }
    return starts;
  }

  bidi_rpc_test::ScratchRpcDir rpc_dir_;
  bidi_test::SimController sim_;
  std::string ppd_;
};

// One line on standard error, starting with the tool's name.
void ExpectOneErrorLine(const Result& result, const std::string& text) {
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_THAT(result.err, StartsWith("bidi: "));
  EXPECT_THAT(result.err, HasSubstr(text));
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
  EXPECT_EQ(result.out, "");
}

TEST_F(EndToEndTest, EveryRequestBitThroughTheToolStartsTheService) {
  ASSERT_TRUE(Services(sim_.path()).empty());
  struct Case {
    const char* bits;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"connect", {}},
      {"features", {"*Duplex\tDuplexNoTumble", "*QDDarkness\t4", "*QD_NUMCOPIES\t2"}},
      {"email", {}},
      {"defaults", {"*QDNote\tSet by the controller", "*QDScale\t200"}},
      {"vp1", {"*QDGamma\t1.5"}},  // shown as 1.500000
      {"vp2", {"*QDNote\tSecond list"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    const Result result = Run({"query", ppd_, "10.1.1.1", "Demo Printer", "--request", c.bits});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    for (const std::string& line : c.lines) EXPECT_THAT(result.out, HasSubstr(line));
  }
  // The first query started the one service; the others found it.
  EXPECT_EQ(Starts(), 1) << Log();
  EXPECT_EQ(Services(sim_.path()).size(), 1u);

  const Result all = Run({"query", ppd_, "10.1.1.1", "Demo Printer", "--json"});
  ASSERT_EQ(all.status, 0) << all.err;
  const json answer = json::parse(all.out);
  EXPECT_EQ(answer["request"].size(), 6u);
  std::vector<std::string> keywords;
  for (const json& key : answer["keys"]) keywords.push_back(key["keyword"]);
  EXPECT_THAT(keywords, ::testing::IsSupersetOf({"*Duplex", "*QDDarkness", "*QD_NUMCOPIES",
                                                 "*QDNote", "*QDScale", "*QDGamma"}));

  // A controller that refuses the address: one line, no pairs.
  ExpectOneErrorLine(Run({"query", ppd_, "192.0.2.1", "Demo Printer"}),
                     "cannot connect to the controller at 192.0.2.1");
}

TEST_F(EndToEndTest, QueryTellsAFailedRequestFromOneThatDeliveredNoKeys) {
  sim_.WriteDescription(Description(ppd_, R"(, "fail": ["QDServerGetMultipleDefaults"])"));
  // The e-mail readiness is answered, but this description has no key for it: nothing to
  // show, and success.
  Result result = Run({"query", ppd_, "10.1.1.1", "Demo Printer", "--request", "email"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");

  // The controller fails the defaults: no longer an empty success.
  ExpectOneErrorLine(Run({"query", ppd_, "10.1.1.1", "Demo Printer", "--request", "defaults"}),
                     "the defaults request failed: the controller's call failed");

  // Beside requests that succeeded, whose keys are shown all the same.
  result = Run({"query", ppd_, "10.1.1.1", "Demo Printer", "--request", "features,defaults,email"});
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(result.out, HasSubstr("*Duplex\tDuplexNoTumble\n"));
  EXPECT_EQ(result.err, "bidi: the defaults request failed: the controller's call failed\n");
  result = Run({"query", ppd_, "10.1.1.1", "Demo Printer", "--json"});
  EXPECT_EQ(result.status, 1);
  const json answer = json::parse(result.out);
  EXPECT_EQ(answer["failed"], json::parse(R"([{"request": "defaults",
                                               "reason": "the controller's call failed"}])"));
  EXPECT_FALSE(answer["keys"].empty());

  // No connection: that one cause, for every request.
  ExpectOneErrorLine(Run({"query", ppd_, "192.0.2.1", "Demo Printer", "--request", "email"}),
                     "cannot connect to the controller at 192.0.2.1");
}

TEST_F(EndToEndTest, DiscoveryFetchAndConnectionTests) {
  Result result = Run({"discover", "first", "second", "7"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "D\u00e9mo controller 127.0.0.1\n");
  result = Run({"discover", "first", "second", "--json"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(json::parse(result.out),
            json({{"text", "D\u00e9mo controller 127.0.0.1"}, {"byte_order_mark", true}}));

  const std::string target = sim_.File("fetched.ppd");
  result = Run({"fetch-ppd", ppd_, "10.1.1.1", target});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "fetched " + target + "\n");
  EXPECT_EQ(ReadFileText(target), ReadFileText(ppd_));
  ExpectOneErrorLine(Run({"fetch-ppd", ppd_, "192.0.2.1", sim_.File("never.ppd")}),
                     "did not deliver the printer description");
  // A first-time user has no printer description: the fetch needs none, and a PPD named
  // in the older form is not read (here one that does not exist).
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"10.1.1.1"},
        std::vector<std::string>{sim_.File("no-such.ppd"), "10.1.1.1"}}) {
    const std::string first = sim_.File("first" + std::to_string(words.size()) + ".ppd");
    std::vector<std::string> args = {"fetch-ppd"};
    args.insert(args.end(), words.begin(), words.end());
    args.push_back(first);
    result = Run(args);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "fetched " + first + "\n");
    EXPECT_EQ(ReadFileText(first), ReadFileText(ppd_));
  }
  result = Run({"fetch-ppd", sim_.File("only-a-target.ppd")});
  EXPECT_EQ(result.status, 2);
  EXPECT_THAT(result.err, HasSubstr("usage: bidi fetch-ppd [PPD] ADDRESS TARGET"));

  result = Run({"connected", ppd_, "10.1.1.1"});
  EXPECT_EQ(result.out, "connected\n") << result.err;
  result = Run({"connected", ppd_, "MyHost", "--to", "myhost"});
  EXPECT_EQ(result.out, "connected to myhost\n") << result.err;
  result = Run({"connected", ppd_, "10.1.1.1", "--to", "10.1.1.2", "--json"});
  EXPECT_EQ(json::parse(result.out), json({{"connected", false}, {"to", "10.1.1.2"}}));
  result = Run({"connected", ppd_, "192.0.2.1"});
  EXPECT_EQ(result.out, "not connected\n") << result.err;
  EXPECT_EQ(Starts(), 1) << Log();
}

TEST_F(EndToEndTest, ClientsStartingTogetherStartOneService) {
  std::vector<pid_t> clients;
  for (int i = 0; i < 4; ++i) {
    clients.push_back(Start({"query", ppd_, "10.1.1.1", "Demo Printer", "--request", "defaults"},
                            "client" + std::to_string(i)));
  }
  for (int i = 0; i < 4; ++i) {
    const Result result = Finish(clients[i], "client" + std::to_string(i));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("*QDScale\t200\n"));
  }
  EXPECT_EQ(Starts(), 1) << Log();
  EXPECT_EQ(Services(sim_.path()).size(), 1u);
}

TEST_F(EndToEndTest, KilledClientDoesNotKeepTheServiceRunning) {
  auto holder = bidi_test::ChildProcess::Start("hold", sim_.path() + " " + ppd_);
  ASSERT_NE(holder, nullptr);
  ASSERT_EQ(holder->ReadLine(60000).value_or("nothing"), "open");
  const std::vector<pid_t> services = Services(sim_.path());
  ASSERT_EQ(services.size(), 1u);

  // A registered client keeps the service running past several idle limits.
  std::this_thread::sleep_for(std::chrono::milliseconds(5000));
  EXPECT_EQ(Services(sim_.path()), services);

  // Killed with its session open, it is no longer counted: the service stops by itself.
  holder->Kill();
  EXPECT_TRUE(WaitUntil([&] { return Services(sim_.path()).empty(); }, 60000));
}

TEST_F(EndToEndTest, ErrorsAreOneLine) {
  {
    setenv("BIDI_SERVICE", (sim_.dir() + "/nowhere/bidi-service").c_str(), 1);
    ExpectOneErrorLine(Run({"query", ppd_, "10.1.1.1", "Demo Printer"}), "no service program");
    unsetenv("BIDI_SERVICE");
  }
  // The printer description is checked before any session is opened.
  ExpectOneErrorLine(Run({"query", sim_.File("missing.ppd"), "10.1.1.1", "P"}),
                     "missing.ppd: No such file or directory");
  EXPECT_EQ(Starts(), 0);

  // Libraries that the service refuses: it exits at once, without an endpoint.
  bidi_test::SimController lacking(Description(ppd_), "libbidi-sim-no-QDServerGetPPD.so");
  const std::string not_a_library = sim_.File("notes.so");
  std::ofstream(not_a_library) << "not a library\n";
  for (const std::string& library : {lacking.path(), not_a_library}) {
    SCOPED_TRACE(library);
    const Result result = Run({"discover", "a", "b"}, library);
    ExpectOneErrorLine(result, "the service exited without serving " + library);
    EXPECT_TRUE(WaitUntil([&] { return Services(library).empty(); }));
  }
  const Result usage = Run({"query", ppd_, "10.1.1.1", "P", "--request", "everything"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_THAT(usage.err, StartsWith("bidi: unknown request \"everything\""));
}

}  // namespace
