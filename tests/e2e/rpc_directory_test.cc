// Where clients and the service meet, as users meet it: every client of one user finds
// the same RPC directory and with it the one service, whatever its environment (a login
// session's XDG_RUNTIME_DIR or none, as under cron or a print filter); something else at
// the endpoint's path, or an RPC directory that another user made first, is one error line
// that names the path; and a discovery that a client started and left behind does not
// block the discoveries of others. Every test has a scratch folder and a private copy of
// the controller library (so a registry and a service of its own), and kills whatever
// service of that library still runs at its end.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

constexpr uid_t kOtherUid = 65534;
constexpr char kEndpointGuid[] = ":{01581BEB-3E9F-4a55-9C8B-E3EF66344B5E}";

// Helper role: opens a session of "library ppd", starts a discovery with the strings
// "A" and "a", reports "started <result>" and keeps the session until its input ends;
// then it leaves without closing anything, as a client that goes away does.
int StartDiscoveryAndLeave(const std::string& argument) {
  const size_t space = argument.find(' ');
  BiDiClientSession* session = BiDiClientOpenU8(argument.substr(0, space).c_str(),
                                                argument.substr(space + 1).c_str(), "10.1.1.1",
                                                "Demo Printer");
  if (session == nullptr) {
    std::printf("%s\n", BiDiClientLastErrorText());
    return 0;
  }
  std::printf("started %d\n", BiDiClientStartDiscoverU8(session, "A", "a", 0));
  std::fflush(stdout);
  char line[64];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
  }
  _exit(0);
}

// Helper role: as the other user, makes the folder at path (mode 0700), as a user who
// gets to a shared folder first would. Answers "made" or "failed".
int MakeFolderAsOther(const std::string& path) {
  if (setgroups(0, nullptr) != 0 || setgid(kOtherUid) != 0 || setuid(kOtherUid) != 0) {
    std::printf("no-setuid\n");
    return 0;
  }
  std::printf("%s\n", mkdir(path.c_str(), 0700) == 0 ? "made" : "failed");
  return 0;
}

const int kRoles = bidi_test::RunChildRoleIfAsked(
    {{"start-discovery", &StartDiscoveryAndLeave}, {"make-folder-as-other", &MakeFolderAsOther}});

struct Result {
  int status = -1;
  std::string out;
  std::string err;
  double seconds = 0;
};

class RpcDirectoryTest : public ::testing::Test {
 protected:
  RpcDirectoryTest() : sim_("") {
    ppd_ = sim_.File("printer.ppd");
    std::ofstream(ppd_) << bidi_test::ReadDataFile("config/every_key_class.ppd");
    sim_.WriteDescription(R"({"defaults": [["QDScale", "200"]],
                              "discovery": {"text": "found"},
                              "ppd": ")" + ppd_ + "\"}");
    setenv("BIDI_WATCHDOG_PASS_MS", "100", 1);
    setenv("BIDI_IDLE_LIMIT_MS", "1500", 1);
    unsetenv("BIDI_SERVICE");
    unsetenv("BIDI_LIBRARY");
  }
  ~RpcDirectoryTest() override {
    for (pid_t pid : Services(sim_.path())) kill(pid, SIGKILL);
    EXPECT_TRUE(WaitUntil([&] { return Services(sim_.path()).empty(); }));
  }

  // Runs bidi with args and --library, in this process's environment changed by env (an
  // empty value unsets the variable).
  Result Run(std::vector<std::string> args,
             const std::map<std::string, std::string>& env = {}) {
    args.insert(args.begin(), BIDI_TOOL);
    args.push_back("--library");
    args.push_back(sim_.path());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      if (!env.contains(text.substr(0, text.find('=')))) entries.push_back(text);
    }
    for (const auto& [name, value] : env) {
      if (!value.empty()) entries.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, sim_.File("run.out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, sim_.File("run.err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    Result result;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
      int status = 0;
      if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
      }
    }
    posix_spawn_file_actions_destroy(&actions);
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.out = ReadFileText(sim_.File("run.out"));
    result.err = ReadFileText(sim_.File("run.err"));
    return result;
  }

  std::string Endpoint() const { return sim_.base() + kEndpointGuid; }

  bidi_test::SimController sim_;
  std::string ppd_;
};

// One line on standard error, starting with the tool's name.
void ExpectOneErrorLine(const Result& result, const std::string& text) {
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_THAT(result.err, StartsWith("bidi: "));
  EXPECT_THAT(result.err, HasSubstr(text));
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
}

// A client of a login session (XDG_RUNTIME_DIR set) and one without it (cron, a print
// filter) reach the same single service, without waiting. BIDI_RPC_DIR is unset, so the
// directory comes from the rule; the folder of the users' runtime folders is a scratch one.
TEST_F(RpcDirectoryTest, ClientsWithAndWithoutXdgRuntimeDirShareOneService) {
  const std::string users = sim_.File("run-user");
  const std::string mine = users + "/" + std::to_string(geteuid());
  ASSERT_EQ(mkdir(users.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(mine.c_str(), 0700), 0);
  const std::string xdg = sim_.File("xdg");
  ASSERT_EQ(mkdir(xdg.c_str(), 0700), 0);
  const std::string home = sim_.File("home");
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  const std::map<std::string, std::string> session = {
      {"BIDI_RPC_DIR", ""}, {"BIDI_RUN_USER_ROOT", users}, {"HOME", home},
      {"XDG_RUNTIME_DIR", xdg}};
  const std::map<std::string, std::string> cron = {
      {"BIDI_RPC_DIR", ""}, {"BIDI_RUN_USER_ROOT", users}, {"HOME", home},
      {"XDG_RUNTIME_DIR", ""}};

  // The session's client starts the service; the other one and then the session's again
  // reach it, one after the other, each in far less than a start's time-out.
  const std::vector<std::string> query = {"query", ppd_, "10.1.1.1", "Demo Printer",
                                          "--request", "defaults"};
  for (const std::map<std::string, std::string>* env : {&session, &cron, &session, &cron}) {
    const Result result = Run(query, *env);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("*QDScale\t200\n"));
    EXPECT_LT(result.seconds, 20.0) << result.err;
    EXPECT_EQ(Services(sim_.path()).size(), 1u);
  }
  // In the user's runtime folder, and nowhere else.
  const std::string directory = mine + "/bidi";
  struct stat info;
  ASSERT_EQ(lstat((directory + "/" + Endpoint()).c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  ASSERT_EQ(lstat(directory.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_FALSE(std::filesystem::exists(xdg + "/bidi"));
  const std::string log = bidi_e2e_test::ServiceLog(directory, sim_.base());
  size_t starts = 0;
  for (size_t at = log.find(": starting "); at != std::string::npos;
       at = log.find(": starting ", at + 1)) {
    ++starts;
  }
  EXPECT_EQ(starts, 1u) << log;
}

// A regular file, a link, a directory or a socket of another user at the endpoint's path:
// the service cannot serve there, says so in one line of its log, and the user sees that
// line.
TEST_F(RpcDirectoryTest, SomethingElseAtTheEndpointIsOneLineNamingIt) {
  bidi_rpc_test::ScratchRpcDir rpc_dir;
  ASSERT_EQ(mkdir(rpc_dir.dir().c_str(), 0700), 0);
  const std::string endpoint = rpc_dir.dir() + "/" + Endpoint();
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"a regular file", [&] { std::ofstream(endpoint) << "left here\n"; }},
      {"a symbolic link", [&] { ASSERT_EQ(symlink("/dev/null", endpoint.c_str()), 0); }},
      {"a directory", [&] { ASSERT_EQ(mkdir(endpoint.c_str(), 0700), 0); }},
      // Only root can leave one there, and only root can make it for the test.
      {"a socket of another user (uid 65534)",
       [&] {
         const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strncpy(address.sun_path, endpoint.c_str(), sizeof address.sun_path - 1);
         ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         close(fd);
         ASSERT_EQ(lchown(endpoint.c_str(), kOtherUid, kOtherUid), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what).starts_with("a socket") && geteuid() != 0) continue;
    c.make();
    const Result result = Run({"discover", "a", "b"});
    const std::string said = "the endpoint " + endpoint + " is " + c.what;
    ExpectOneErrorLine(result, said);
    EXPECT_THAT(result.err, HasSubstr("remove it"));
    EXPECT_THAT(bidi_e2e_test::ServiceLog(rpc_dir.dir(), sim_.base()),
                HasSubstr("bidi-service: " + said));
    EXPECT_TRUE(WaitUntil([&] { return Services(sim_.path()).empty(); }));
    std::error_code ignored;
    std::filesystem::remove_all(endpoint, ignored);
  }
  // Once it is gone, the service starts there.
  const Result result = Run({"discover", "a", "b"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "found\n");
}

// Another user makes the victim's RPC directory first, in a shared folder (as
// /tmp/bidi-<uid> is in /tmp): every client of the victim fails with one line that names
// the directory and says what to do, and no service is started.
TEST_F(RpcDirectoryTest, ADirectoryAnotherUserMadeFirstIsOneLineNamingIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  const std::string shared = sim_.File("shared");
  ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(chmod(sim_.dir().c_str(), 0711), 0);
  const std::string taken = shared + "/bidi-" + std::to_string(geteuid());
  {
    auto other = bidi_test::ChildProcess::Start("make-folder-as-other", taken);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(other->ReadLine(30000).value_or("nothing"), "made");
  }
  const Result result = Run({"query", ppd_, "10.1.1.1", "Demo Printer"}, {{"BIDI_RPC_DIR", taken}});
  ExpectOneErrorLine(result, "the RPC directory " + taken + " belongs to another user (uid " +
                                 std::to_string(kOtherUid) + ")");
  EXPECT_THAT(result.err, HasSubstr("BIDI_RPC_DIR"));
  EXPECT_TRUE(Services(sim_.path()).empty());
  // The way out that the line names works.
  bidi_rpc_test::ScratchRpcDir own;
  const Result again = Run({"query", ppd_, "10.1.1.1", "Demo Printer", "--request", "defaults"},
                           {{"BIDI_RPC_DIR", own.dir()}});
  EXPECT_EQ(again.status, 0) << again.err;
}

// A client starts a discovery and goes away without harvesting it: a discovery with other
// strings succeeds as soon as its session has been run down.
TEST_F(RpcDirectoryTest, ADiscoveryLeftBehindByAClientThatWentAwayDoesNotBlockOthers) {
  bidi_rpc_test::ScratchRpcDir rpc_dir;
  auto client = bidi_test::ChildProcess::Start("start-discovery", sim_.path() + " " + ppd_);
  ASSERT_NE(client, nullptr);
  ASSERT_EQ(client->ReadLine(60000).value_or("nothing"), "started 1");
  // While it is there, its request stands.
  ExpectOneErrorLine(Run({"discover", "B", "b"}), "discovery");
  client->Kill();
  Result result;
  EXPECT_TRUE(WaitUntil([&] {
    result = Run({"discover", "B", "b"});
    return result.status == 0;
  }, 10000)) << result.err;
  EXPECT_EQ(result.out, "found\n");
}

// A client starts a discovery and stays, never harvesting it: a discovery with other
// strings succeeds once the finished request has waited out its hold time (shortened here
// with BIDI_DISCOVERY_HOLD_MS).
TEST_F(RpcDirectoryTest, ADiscoveryNobodyHarvestsGivesWayAfterItsHoldTime) {
  bidi_rpc_test::ScratchRpcDir rpc_dir;
  setenv("BIDI_DISCOVERY_HOLD_MS", "3000", 1);
  auto client = bidi_test::ChildProcess::Start("start-discovery", sim_.path() + " " + ppd_);
  unsetenv("BIDI_DISCOVERY_HOLD_MS");
  ASSERT_NE(client, nullptr);
  ASSERT_EQ(client->ReadLine(60000).value_or("nothing"), "started 1");
  ExpectOneErrorLine(Run({"discover", "B", "b"}), "discovery");
  Result result;
  EXPECT_TRUE(WaitUntil([&] {
    result = Run({"discover", "B", "b"});
    return result.status == 0;
  }, 10000)) << result.err;
  EXPECT_EQ(result.out, "found\n");
}

}  // namespace
