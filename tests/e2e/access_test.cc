// Who may reach the service and what it gives away: a process of another user can use
// neither the service nor its files and named objects; password values travel in clear
// only in the text pairs a client asked for, never into the cache file or the service's
// output; and the service process can be neither dumped nor read by other processes.
// The tests that switch users need root (they become uid 65534) and skip without it.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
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

namespace {

using ::testing::HasSubstr;
using bidi_rpc_test::WaitUntil;
using bidi_test::ReadFileText;

constexpr uid_t kOtherUid = 65534;
constexpr char kAddress[] = "10.1.1.1";
constexpr char kPrinter[] = "Demo Printer";
// Password values that appear nowhere else, so a search for them finds only them.
constexpr char kDefaultSecret[] = "Pbj-Default-7f3K";
constexpr char kControllerSecret[] = "Ctl-Given-9xQ2";

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

// Drops every privilege of root: no supplementary groups, then group and user kOtherUid.
bool BecomeOtherUser() {
  return setgroups(0, nullptr) == 0 && setgid(kOtherUid) == 0 && setuid(kOtherUid) == 0;
}

std::string ErrnoName(int error) {
  const char* name = strerrorname_np(error);
  return name != nullptr ? name : std::to_string(error);
}

// Helper process role: as the other user, tries the client library, the socket and the
// named objects. Argument: "library|ppd|socket|object|object...". One line per attempt.
int TryAsOtherUser(const std::string& argument) {
  const std::vector<std::string> parts = Split(argument, '|');
  if (parts.size() < 3 || !BecomeOtherUser()) {
    std::printf("no-setuid\n");
    return 0;
  }
  BiDiClientSession* session = BiDiClientOpenU8(parts[0].c_str(), parts[1].c_str(), kAddress,
                                                kPrinter);
  if (session != nullptr) {
    std::printf("open\n");
    BiDiClientClose(&session);
  } else {
    std::printf("refused %d %s\n", static_cast<int>(BiDiClientLastError()),
                BiDiClientLastErrorText());
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, parts[2].c_str(), sizeof address.sun_path - 1);
  const bool connected =
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  std::printf("connect %s\n", connected ? "ok" : ErrnoName(errno).c_str());
  close(fd);
  for (size_t i = 3; i < parts.size(); ++i) {
    const int object = open(parts[i].c_str(), O_RDONLY | O_CLOEXEC);
    std::printf("object %s\n", object >= 0 ? "ok" : ErrnoName(errno).c_str());
    if (object >= 0) close(object);
  }
  return 0;
}

// Helper process role: as the other user, connects to the socket given and binds.
int BindAsOtherUser(const std::string& socket_path) {
  if (!BecomeOtherUser()) {
    std::printf("no-setuid\n");
    return 0;
  }
  bidi_rpc_test::RawConnection connection(socket_path);
  if (!connection.connected()) {
    std::printf("no-connect %s\n", ErrnoName(errno).c_str());
    return 0;
  }
  std::printf(connection.Bind() ? "bound\n" : "refused\n");
  return 0;
}

const int kRoles = bidi_test::RunChildRoleIfAsked(
    {{"try-as-other", &TryAsOtherUser}, {"bind-as-other", &BindAsOtherUser}});

using bidi_e2e_test::Services;

// The named objects in the RPC directory rpc_dir (its "shm" folder).
std::vector<std::string> NamedObjects(const std::string& rpc_dir) {
  std::vector<std::string> found;
  DIR* shm = opendir((rpc_dir + "/shm").c_str());
  if (shm == nullptr) return found;
  while (dirent* entry = readdir(shm)) {
    const std::string name = entry->d_name;
    if (name.starts_with("map.") || name.starts_with("mutex.")) {
      found.push_back(rpc_dir + "/shm/" + name);
    }
  }
  closedir(shm);
  return found;
}

std::string Utf16le(const std::string& ascii) {
  std::string bytes;
  for (char c : ascii) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

// True when bytes hold text as UTF-8 or as UTF-16LE.
bool Holds(const std::string& bytes, const std::string& text) {
  return bytes.find(text) != std::string::npos || bytes.find(Utf16le(text)) != std::string::npos;
}

// The uid in the "Uid:" line of /proc/<pid>/status (its real uid); -1 when unreadable.
long StatusUid(pid_t pid) {
  std::istringstream status(ReadFileText("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Uid:")) return std::strtol(line.c_str() + 4, nullptr, 10);
  }
  return -1;
}

// Every test has a scratch RPC directory, a private controller library (its own registry
// and service) answering the password key among its defaults, and a private copy of a
// printer description whose password key has a default value.
class AccessTest : public ::testing::Test {
 protected:
  AccessTest() : sim_("") {
    ppd_ = sim_.File("printer.ppd");
    std::string ppd = bidi_test::ReadDataFile("config/every_key_class.ppd");
    const std::string line = "*%KVRUI_DefaultQDUserAuthPwd: secret";
    const size_t at = ppd.find(line);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) {
      ppd.replace(at, line.size(), std::string("*%KVRUI_DefaultQDUserAuthPwd: ") + kDefaultSecret);
    }
    std::ofstream(ppd_) << ppd;
    chmod(ppd_.c_str(), 0600);
    sim_.WriteDescription(R"({
      "features": [["Duplex", "DuplexNoTumble"], ["QD Darkness", "4"]],
      "defaults": [["QDUserAuthPwd", ")" + std::string(kControllerSecret) + R"("],
                   ["QDScale", "200"]],
      "virtual_printers": {"Demo Printer": {"first": [["QDGamma", "1.5"]]}},
      "ppd": ")" + ppd_ + "\"}");
    setenv("BIDI_SERVICE", BIDI_SERVICE_BINARY, 1);
    setenv("BIDI_WATCHDOG_PASS_MS", "100", 1);
    setenv("BIDI_IDLE_LIMIT_MS", "1500", 1);
  }
  ~AccessTest() override {
    for (pid_t pid : Services(sim_.path())) kill(pid, SIGKILL);
    EXPECT_TRUE(WaitUntil([&] { return Services(sim_.path()).empty(); }));
    unsetenv("BIDI_SERVICE");
  }

  std::string Endpoint() const {
    return sim_.base() + ":{01581BEB-3E9F-4a55-9C8B-E3EF66344B5E}";
  }
  std::string SocketPath() const { return rpc_dir_.dir() + "/" + Endpoint(); }
  std::string Log() const { return ReadFileText(SocketPath() + ".log"); }

  bidi_rpc_test::ScratchRpcDir rpc_dir_;
  bidi_test::SimController sim_;
  std::string ppd_;
};

TEST_F(AccessTest, AnotherUserReachesNeitherTheServiceNorItsObjects) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  BiDiClientSession* session = BiDiClientOpenU8(sim_.path().c_str(), ppd_.c_str(), kAddress,
                                                kPrinter);
  ASSERT_NE(session, nullptr) << BiDiClientLastErrorText();
  const std::vector<pid_t> services = Services(sim_.path());
  ASSERT_EQ(services.size(), 1u);

  // Ours alone: the RPC directory, the socket, the log and every named object.
  struct stat info;
  ASSERT_EQ(lstat(rpc_dir_.dir().c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_EQ(info.st_uid, geteuid());
  for (const std::string& file : {SocketPath(), SocketPath() + ".log"}) {
    ASSERT_EQ(lstat(file.c_str(), &info), 0) << file;
    EXPECT_EQ(info.st_uid, geteuid()) << file;
  }
  const std::vector<std::string> objects = NamedObjects(rpc_dir_.dir());
  std::vector<std::string> ours;
  for (const std::string& object : objects) {
    ours.push_back(object);
    ASSERT_EQ(stat(object.c_str(), &info), 0) << object;
    EXPECT_EQ(info.st_mode & 077, 0u) << object;
  }
  ASSERT_FALSE(ours.empty());

  // The other user, pointed at our RPC directory, gets a clear refusal and no session,
  // and can neither connect to the socket nor open a named object.
  std::string argument = sim_.path() + "|" + ppd_ + "|" + SocketPath();
  for (const std::string& object : ours) argument += "|" + object;
  {
    auto other = bidi_test::ChildProcess::Start("try-as-other", argument);
    ASSERT_NE(other, nullptr);
    const std::string open = other->ReadLine(60000).value_or("nothing");
    EXPECT_THAT(open, testing::StartsWith("refused " + std::to_string(BIDI_CLIENT_UNAVAILABLE) +
                                          " ")) << open;
    EXPECT_THAT(open, HasSubstr(rpc_dir_.dir()));
    EXPECT_EQ(other->ReadLine(30000).value_or("nothing"), "connect EACCES");
    for (const std::string& object : ours) {
      EXPECT_EQ(other->ReadLine(30000).value_or("nothing"), "object EACCES") << object;
    }
  }
  // It started no service of its own, and ours still serves.
  EXPECT_EQ(Services(sim_.path()), services);

  // Even when the files let it through, the service itself refuses the other user's bind.
  ASSERT_EQ(lstat(SocketPath().c_str(), &info), 0);
  ASSERT_EQ(chmod(rpc_dir_.root().c_str(), 0711), 0);
  ASSERT_EQ(chmod(rpc_dir_.dir().c_str(), 0711), 0);
  ASSERT_EQ(chmod(SocketPath().c_str(), 0777), 0);
  {
    auto other = bidi_test::ChildProcess::Start("bind-as-other", SocketPath());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->ReadLine(60000).value_or("nothing"), "refused");
  }
  ASSERT_EQ(chmod(SocketPath().c_str(), info.st_mode & 07777), 0);
  ASSERT_EQ(chmod(rpc_dir_.dir().c_str(), 0700), 0);
  ASSERT_EQ(chmod(rpc_dir_.root().c_str(), 0700), 0);
  EXPECT_EQ(BiDiClientIsConnected(session), 1) << BiDiClientLastErrorText();
  BiDiClientClose(&session);
  EXPECT_EQ(Services(sim_.path()), services);
}

TEST_F(AccessTest, PasswordsAreClearOnlyInTheTextPairsAskedFor) {
  BiDiClientSession* session = BiDiClientOpenU8(sim_.path().c_str(), ppd_.c_str(), kAddress,
                                                kPrinter);
  ASSERT_NE(session, nullptr) << BiDiClientLastErrorText();
  ASSERT_EQ(BiDiClientRequest(session, BIDI_REQUEST_ALL), 1);
  auto pairs = [&](int32_t what) {
    size_t size = 0;
    char* data = nullptr;
    BiDiClientGetDataU8(session, what, &size, &data);
    std::string text(data != nullptr ? data : "", size);
    BiDiClientFree(data);
    return text;
  };
  // The controller's value comes back, in clear, to the client that asked for the
  // defaults; the other requests carry neither value.
  EXPECT_THAT(pairs(BIDI_REQUEST_DEFAULTS),
              HasSubstr(std::string("*QDUserAuthPwd\0", 15) + kControllerSecret + '\0'));
  for (int32_t what : {BIDI_REQUEST_CONNECT, BIDI_REQUEST_FEATURES, BIDI_REQUEST_EMAIL,
                       BIDI_REQUEST_VP1, BIDI_REQUEST_VP2}) {
    const std::string text = pairs(what);
    EXPECT_FALSE(Holds(text, kControllerSecret)) << what;
    EXPECT_FALSE(Holds(text, kDefaultSecret)) << what;
  }
  EXPECT_THAT(pairs(BIDI_REQUEST_FEATURES), HasSubstr("*Duplex"));  // the pairs are there
  BiDiClientClose(&session);
  ASSERT_TRUE(WaitUntil([&] { return Services(sim_.path()).empty(); }, 60000));

  // The cache file copies texts of the description, the password key's default among
  // them: it is open to nobody who may not read the description (here: its owner only).
  struct stat description, cache_file;
  ASSERT_EQ(stat(ppd_.c_str(), &description), 0);
  ASSERT_EQ(stat(sim_.File("printer.PBJ").c_str(), &cache_file), 0);
  EXPECT_EQ(cache_file.st_mode & 0777 & ~description.st_mode, 0u);
  const std::string cache = ReadFileText(sim_.File("printer.PBJ"));
  ASSERT_FALSE(cache.empty());
  EXPECT_FALSE(Holds(cache, kControllerSecret));
  // Neither value in the service's output.
  const std::string log = Log();
  EXPECT_THAT(log, HasSubstr("Request to shutdown"));
  for (const char* secret : {kDefaultSecret, kControllerSecret}) {
    EXPECT_FALSE(Holds(log, secret)) << secret;
  }
}

TEST_F(AccessTest, TheServiceCannotBeDumpedNorReadByOthers) {
  // The files in /proc of a process that is not dumpable (but for its directory) belong
  // to root; that is only seen on a service that runs as another user than root.
  const bool root = geteuid() == 0;
  const std::string rpc_dir = sim_.File("rpc");
  if (root) {
    ASSERT_EQ(chmod(sim_.dir().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(rpc_dir.c_str(), 0700), 0);
    ASSERT_EQ(chown(rpc_dir.c_str(), kOtherUid, kOtherUid), 0);
  }
  setenv("BIDI_RPC_DIR", rpc_dir.c_str(), 1);
  setenv("BIDI_IDLE_LIMIT_MS", "600000", 1);  // checked long before it would stop
  const std::string library = sim_.path();
  const pid_t pid = fork();
  if (pid == 0) {
    if (root && !BecomeOtherUser()) _exit(126);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDOUT_FILENO);
    execl(BIDI_SERVICE_BINARY, BIDI_SERVICE_BINARY, library.c_str(), nullptr);
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  // Its endpoint appears once it is past its start.
  const bool serving = WaitUntil([&] {
    struct stat info;
    return lstat((rpc_dir + "/" + Endpoint()).c_str(), &info) == 0;
  }, 60000);
  struct stat info;
  const bool have_entry = stat(("/proc/" + std::to_string(pid) + "/environ").c_str(), &info) == 0;
  const long uid = StatusUid(pid);  // status stays readable to everyone
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  setenv("BIDI_RPC_DIR", rpc_dir_.dir().c_str(), 1);
  ASSERT_TRUE(serving);
  ASSERT_TRUE(have_entry);
  EXPECT_EQ(uid, root ? static_cast<long>(kOtherUid) : static_cast<long>(geteuid()));
  EXPECT_EQ(info.st_uid, 0u) << "the service is dumpable";
  // Its named objects, which a killed process leaves behind, go with the scratch folder.
}

}  // namespace
