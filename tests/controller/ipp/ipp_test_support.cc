/*
 * Gives the IPP tests their surroundings: it loads the controller library and wraps its list
 * calls, runs the DNS-SD script, spawns ippeveprinter and plays peers that answer badly. Library
 * calls go through a table filled by dlsym, and their lists are copied into Pairs before the
 * matching Free call. Printer and BadPeer both get a port from BindFreePort, but Printer closes
 * that socket so that its child can bind the number, while BadPeer keeps it. What is started is
 * stopped by a destructor, except the daemon, which a GoogleTest environment stops after the last
 * test.
 */
#include "tests/controller/ipp/ipp_test_support.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

extern char** environ;

namespace ipp_test {
namespace {

using Clock = std::chrono::steady_clock;

// A single connect attempt that sends nothing; success shows that some process listens on the
// port, not which one.
int Connects(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return ok;
}

// A socket bound to a free loopback port; the port in *port.
int BindFreePort(int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // sin_port stays 0, so bind lets the kernel choose a port, and getsockname then writes that
  // choice into address.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

Pairs ReadPairs(QDObList& list) {
  Pairs pairs;
  // The loop has no step of its own because Next returns the element and moves node on. The texts
  // are copied, so the pairs outlive the list's Free call.
  for (QDObListNode* node = list.Head(); node != nullptr;) {
    auto* element = static_cast<QDKeyVal*>(QDObList::Next(node));
    pairs.emplace_back(Utf8(element->Name()), Utf8(element->Value()));
  }
  return pairs;
}

}  // namespace

// Widens byte by byte without decoding, which is right for ASCII alone.
std::u16string Utf16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::string Utf8(const char16_t* text) {
  std::string out;
  for (; text != nullptr && *text != 0; ++text) out += static_cast<char>(*text < 0x80 ? *text : '?');
  return out;
}

std::string FixturePath(const std::string& name) {
  return std::string(BIDI_IPP_FIXTURES) + "/" + name;
}

// With duplicate names the first pair wins. The marker keeps a missing name apart from one whose
// value is empty.
std::string ValueOf(const Pairs& pairs, const std::string& name) {
  for (const auto& [key, value] : pairs) {
    if (key == name) return value;
  }
  return "<absent>";
}

ScratchDir::ScratchDir() {
  // mkdtemp writes the final name over the X characters, so it needs a writable buffer rather than
  // a literal.
  std::string pattern = (std::filesystem::temp_directory_path() / "bidi-ipp-XXXXXX").string();
  path_ = mkdtemp(pattern.data());
}

ScratchDir::~ScratchDir() {
  // The error_code overload reports a failed removal instead of throwing, which would end the
  // program from inside a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

Library::Library(int timeoutMs, int freshMs) {
  // RTLD_NOW makes an unresolved function fail here and not in the middle of a test.
  handle_ = dlopen(BIDI_IPP_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) return;
  // api_ is filled as if it were an array of pointers, so the fields of ControllerExports must
  // stand in the same order as kControllerEntryPointNames. A missing name returns early with
  // initialised_ false, so loaded() is false and Terminate is not called.
  auto** slots = reinterpret_cast<void**>(&api_);
  for (size_t i = 0; i < kControllerEntryPointCount; ++i) {
    slots[i] = dlsym(handle_, kControllerEntryPointNames[i]);
    if (slots[i] == nullptr) return;
  }
  // The limits are in the environment just while Initialize runs. They are unset afterwards so
  // that a later Library in the same process does not inherit them.
  setenv("BIDI_IPP_TIMEOUT_MS", std::to_string(timeoutMs).c_str(), 1);
  if (freshMs >= 0) setenv("BIDI_IPP_FRESH_MS", std::to_string(freshMs).c_str(), 1);
  initialised_ = api_.Initialize(&context_) >= 0;
  unsetenv("BIDI_IPP_TIMEOUT_MS");
  unsetenv("BIDI_IPP_FRESH_MS");
}

Library::~Library() {
  if (initialised_) api_.Terminate(&context_);
  // The library stays loaded: libcups and Avahi keep per-thread data whose destructors
  // must not outlive their code.
}

// Forms the whole body of the three methods below and relies on their parameter names block and
// status. The pairs are copied before Free, Free runs after a failed Get too, and a negative
// result returns no pairs.
#define BIDI_LIST_CALL(Get, Free)                                 \
  QDObList list;                                                  \
  const intptr_t result = api_.Get(&context_, block, &list, 0);   \
  Pairs pairs = ReadPairs(list);                                  \
  api_.Free(&context_, block, &list);                             \
  if (status != nullptr) *status = result;                        \
  return result >= 0 ? pairs : Pairs();

Pairs Library::Features(QDConnectionBlock* block, intptr_t* status) {
  BIDI_LIST_CALL(GetFeaturesList, FreeFeaturesList)
}
Pairs Library::Installables(QDConnectionBlock* block, intptr_t* status) {
  BIDI_LIST_CALL(GetInstallablesList, FreeInstallablesList)
}
Pairs Library::Defaults(QDConnectionBlock* block, intptr_t* status) {
  BIDI_LIST_CALL(GetMultipleDefaults, FreeMultipleDefaults)
}
#undef BIDI_LIST_CALL

// Unlike the list calls, this hands back whatever both lists hold even when the result is
// negative, so callers must check the result. first and second must not be null.
intptr_t Library::VirtualPrinter(QDConnectionBlock* block, const std::string& name,
                                 Pairs* first, Pairs* second) {
  QDObList one, two;
  const std::u16string name16 = Utf16(name);
  const intptr_t result = api_.GetVPAttributes(&context_, block, name16.c_str(), &one, &two);
  *first = ReadPairs(one);
  *second = ReadPairs(two);
  api_.FreeVPAttributes(&context_, block, &one, &two);
  return result;
}

// The instance is built on the first call, which is when the start script runs.
DnsSd& DnsSd::Get() {
  static DnsSd instance;
  return instance;
}

namespace {

// Stops the daemon that a test program started, once all its tests have run.
class DnsSdEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { DnsSd::Get().Stop(); }
};
// The initialiser registers the environment before main runs. GoogleTest takes ownership of the
// object, so nothing here deletes it.
[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new DnsSdEnvironment);

}  // namespace

DnsSd::DnsSd() {
  // state_ is constructed before this body runs, so the folder exists by now. Stop passes the same
  // folder to the script.
  const std::string command = FixturePath("dnssd.sh") + " start " + state_.path();
  ready_ = std::system(command.c_str()) == 0;
}

void DnsSd::Stop() {
  // The flag is set before the script runs, so a failed stop is printed once and not tried again.
  if (stopped_) return;
  stopped_ = true;
  const std::string command = FixturePath("dnssd.sh") + " stop " + state_.path();
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "dnssd.sh stop failed\n");
}

// Every failure returns null and drops the Printer, whose destructor calls Stop. pid_ must
// therefore be -1 whenever no child is left to signal.
std::unique_ptr<Printer> Printer::Start(const std::vector<std::string>& arguments, int port) {
  static std::atomic<int> serial{0};
  std::unique_ptr<Printer> printer(new Printer);
  // Process 4242 names its printers "Bidi IPP 4242-1", then "Bidi IPP 4242-2", so test programs
  // running side by side do not clash.
  printer->name_ = "Bidi IPP " + std::to_string(getpid()) + "-" + std::to_string(++serial);
  printer->port_ = port;
  if (port == 0) {
    const int fd = BindFreePort(&printer->port_);
    if (fd < 0) return nullptr;
    close(fd);
  }
  const std::string portText = std::to_string(printer->port_);
  std::vector<std::string> args = {"ippeveprinter", "-p", portText, "-d", printer->dir_.path()};
  // The caller's arguments follow the fixed ones and the name comes last, as in: ippeveprinter -p
  // 8631 -d DIR -a file.conf "Bidi IPP 4242-1".
  args.insert(args.end(), arguments.begin(), arguments.end());
  args.push_back(printer->name_);
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change from here until the spawn.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // Its own HOME, so that the credentials it makes stay in the scratch folder.
  std::vector<std::string> env = {"HOME=" + printer->dir_.path(), "PATH=/usr/bin:/bin:/usr/sbin:/sbin"};
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  const std::string logPath = printer->dir_.path() + "/log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The actions run in the order added: stdout must already be the log when it is duplicated to
  // stderr.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const int spawned = posix_spawnp(&printer->pid_, "ippeveprinter", &actions, nullptr,
                                   argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    // pid_ is unspecified after a failed spawn; -1 keeps Stop from signalling an unrelated
    // process.
    printer->pid_ = -1;
    return nullptr;
  }
  // Ready when it accepts connections; gone when it exits first (no DNS-SD, port taken).
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < deadline) {
    int status = 0;
    // A match means that the child has ended and is now reaped, so its number may be reused and
    // pid_ must be cleared.
    if (waitpid(printer->pid_, &status, WNOHANG) == printer->pid_) {
      printer->pid_ = -1;
      std::fprintf(stderr, "ippeveprinter ended early:\n%s\n", printer->log().c_str());
      return nullptr;
    }
    if (Connects(printer->port_)) return printer;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // After 60 seconds the child may still be running; pid_ is kept so that the destructor stops it.
  return nullptr;
}

// The body runs before dir_ is destroyed, so the process is gone before its folder is removed.
Printer::~Printer() { Stop(); }

void Printer::Stop() {
  if (pid_ < 0) return;
  kill(pid_, SIGTERM);
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
  int status = 0;
  // Zero means still running. After 20 seconds SIGKILL is sent, and the blocking waitpid then
  // reaps the child so that no zombie stays.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_ = -1;
}

std::string Printer::log() const {
  std::ifstream in(dir_.path() + "/log");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

BadPeer::BadPeer(Mode mode) : mode_(mode) {
  listener_ = BindFreePort(&port_);
  if (mode_ == kRefused || listener_ < 0) return;  // bound, never listening: refused
  // Listening starts before the thread does, so a client can connect as soon as the constructor
  // returns and waits in the backlog.
  listen(listener_, 8);
  thread_ = std::thread([this] { Serve(); });
}

BadPeer::~BadPeer() {
  // Serve uses listener_ until it ends, so the order is flag, join, close.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) close(listener_);
}

// One thread serves all the clients. The poll set is rebuilt each round with the listener at index
// 0, so a client accepted in this round is first read in the next one.
void BadPeer::Serve() {
  std::vector<int> clients;
  while (!stop_) {
    std::vector<pollfd> fds = {{listener_, POLLIN, 0}};
    for (int client : clients) fds.push_back({client, POLLIN, 0});
    // The 50 ms timeout is what lets the loop notice stop_ while no client sends anything.
    if (poll(fds.data(), fds.size(), 50) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) clients.push_back(client);
    }
    for (size_t i = 1; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      // Any bytes read count as a request, so one that arrives in two pieces can get two replies.
      // kSilent matches no branch below: its input is drained and the connection stays open.
      if (read(fds[i].fd, buffer, sizeof(buffer)) <= 0) {  // the client has gone
        close(fds[i].fd);
        // The inner loop walks fds, so erasing from clients does not disturb it.
        std::erase(clients, fds[i].fd);
        continue;
      }
      if (mode_ == kJunk) {
        static const char kJunkBytes[] = "\x01\xff garbage \x00\x7f\r\n\r\nnot http at all\r\n\r\n";
        (void)!write(fds[i].fd, kJunkBytes, sizeof(kJunkBytes));
      } else if (mode_ == kHttpJunk) {
        // The reply holds zero bytes, so its length must come from sizeof; the 1 taken off is the
        // literal's closing NUL.
        static const char kReply[] =
            "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: 24\r\n\r\n"
            "\x02\x00\x00\x00\x00\x00\x00\x01\x04\xff\xff\xff junk junk";
        (void)!write(fds[i].fd, kReply, sizeof(kReply) - 1);
      } else if (mode_ == kShortBody) {
        // Promises 4096 bytes and sends 22, and the socket stays open, so the client is left
        // waiting for the rest.
        static const char kReply[] =
            "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: 4096\r\n\r\n"
            "\x02\x00\x00\x00\x00\x00\x00\x01\x04\xff\xff\xff junk junk";
        (void)!write(fds[i].fd, kReply, sizeof(kReply) - 1);
      }
    }
  }
  for (int client : clients) close(client);
}

}  // namespace ipp_test
