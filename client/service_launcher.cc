#include "client/service_launcher.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <filesystem>
#include <thread>
#include <vector>

#include "rpc/rpc_dir.h"

namespace client {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPollPause = std::chrono::milliseconds(20);

// Process descriptors through the system calls themselves: glibc 2.36's <sys/pidfd.h>
// declares its wrappers without C linkage.
int PidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }
void PidfdKill(int pidfd) { syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0); }

// Where the installed service program and controller libraries lie, relative to the
// installed folder of the file that holds this code: the client library's, or the
// program's that links the code in (set by the build from the install prefix).
#ifndef BIDI_SERVICE_FROM_OWN_DIR
#define BIDI_SERVICE_FROM_OWN_DIR "../libexec/bidi"
#endif
#ifndef BIDI_CONTROLLERS_FROM_OWN_DIR
#define BIDI_CONTROLLERS_FROM_OWN_DIR "bidi/controllers"
#endif

// The folder of this library (or of the program it is linked into), with links resolved:
// the loader may have found the library through a linked folder (/lib for /usr/lib), and
// the installed paths are relative to where the file really is.
std::string OwnFolder() {
  Dl_info info{};
  std::string path;
  if (dladdr(reinterpret_cast<void*>(&FindServiceProgram), &info) != 0 &&
      info.dli_fname != nullptr && std::strchr(info.dli_fname, '/') != nullptr) {
    path = info.dli_fname;
  } else {
    path = "/proc/self/exe";
  }
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(path, error);
  if (error) return path.rfind('/') == 0 ? "/" : path.substr(0, path.rfind('/'));
  return real.parent_path().string();
}

// The folders where a file of this installation is looked for, in order: the client
// library's own folder (the build tree keeps the service and the controllers there), then
// the installed folder relative to it.
std::vector<std::string> SearchFolders(const char* installed) {
  const std::string own = OwnFolder();
  return {own, (std::filesystem::path(own) / installed).lexically_normal().string()};
}

bool IsFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Holds an exclusive advisory lock on a file for the life of the object.
class StartLock {
 public:
  explicit StartLock(const std::string& path)
      : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)) {
    if (fd_ < 0) return;
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~StartLock() {
    if (fd_ >= 0) close(fd_);  // closing drops the lock
  }
  StartLock(const StartLock&) = delete;
  StartLock& operator=(const StartLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

// A started service: its process id and a descriptor that becomes readable when it ends.
struct Started {
  pid_t pid = -1;
  int pidfd = -1;
  off_t log_start = 0;  // where its output begins in the log
};

// Reads exactly size bytes (false at end of input or on an error).
bool ReadAll(int fd, void* data, size_t size) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = read(fd, bytes, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

void WriteAll(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t put = write(fd, bytes, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    bytes += put;
    size -= static_cast<size_t>(put);
  }
}

// Starts program with library, detached, its output going to log. Between fork and exec
// only async-signal-safe calls are made: the caller may have other threads.
BiDiClientError Spawn(const std::string& program, const std::string& library,
                      const std::string& log, Started* started, std::string* message) {
  const int log_fd =
      open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (log_fd < 0) {
    *message = "cannot write the service log " + log + ": " + std::strerror(errno);
    return BIDI_CLIENT_UNAVAILABLE;
  }
  const std::string line =
      "bidi-client " + std::to_string(getpid()) + ": starting " + program + " " + library + "\n";
  WriteAll(log_fd, line.data(), line.size());
  started->log_start = lseek(log_fd, 0, SEEK_END);

  int exec_pipe[2];  // the grandchild's exec error, or end of input when exec succeeded
  int pid_pipe[2];   // the grandchild's process id
  if (pipe2(exec_pipe, O_CLOEXEC) != 0) {
    close(log_fd);
    *message = std::string("cannot start the service: ") + std::strerror(errno);
    return BIDI_CLIENT_UNAVAILABLE;
  }
  if (pipe2(pid_pipe, O_CLOEXEC) != 0) {
    close(exec_pipe[0]);
    close(exec_pipe[1]);
    close(log_fd);
    *message = std::string("cannot start the service: ") + std::strerror(errno);
    return BIDI_CLIENT_UNAVAILABLE;
  }
  const char* argv[] = {program.c_str(), library.c_str(), nullptr};

  const pid_t middle = fork();
  if (middle == 0) {
    setsid();
    const pid_t pid = fork();
    if (pid == 0) {
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      const int null_fd = open("/dev/null", O_RDONLY);
      if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
      dup2(log_fd, STDOUT_FILENO);
      dup2(log_fd, STDERR_FILENO);
      close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
      execv(argv[0], const_cast<char* const*>(argv));
      const int error = errno;
      WriteAll(exec_pipe[1], &error, sizeof error);
      _exit(127);
    }
    WriteAll(pid_pipe[1], &pid, sizeof pid);
    _exit(0);
  }
  close(exec_pipe[1]);
  close(pid_pipe[1]);
  close(log_fd);
  if (middle < 0) {
    close(exec_pipe[0]);
    close(pid_pipe[0]);
    *message = std::string("cannot start the service: ") + std::strerror(errno);
    return BIDI_CLIENT_UNAVAILABLE;
  }
  while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_t pid = -1;
  const bool have_pid = ReadAll(pid_pipe[0], &pid, sizeof pid) && pid > 0;
  close(pid_pipe[0]);
  int exec_error = 0;
  const bool exec_failed = ReadAll(exec_pipe[0], &exec_error, sizeof exec_error);
  close(exec_pipe[0]);
  if (!have_pid) {
    *message = "cannot start the service " + program;
    return BIDI_CLIENT_UNAVAILABLE;
  }
  if (exec_failed) {
    *message = "cannot run the service program " + program + ": " + std::strerror(exec_error);
    return BIDI_CLIENT_NO_SERVICE_PROGRAM;
  }
  started->pid = pid;
  started->pidfd = PidfdOpen(pid);
  return BIDI_CLIENT_OK;
}

// True when the started service has ended.
bool Ended(const Started& started) {
  if (started.pidfd >= 0) {
    pollfd entry{started.pidfd, POLLIN, 0};
    return poll(&entry, 1, 0) > 0;
  }
  return kill(started.pid, 0) != 0 && errno == ESRCH;
}

// The last line that the service wrote to the log at path from offset on, without the
// "bidi-service: " that starts it; empty when it wrote none. Reads at most the last 4 KiB.
std::string LastServiceLine(const std::string& path, off_t offset) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat info;
  std::string text;
  if (fstat(fd, &info) == 0 && info.st_size > offset) {
    constexpr off_t kTail = 4096;
    const off_t from = std::max(offset, info.st_size - kTail);
    text.resize(static_cast<size_t>(info.st_size - from));
    const ssize_t got = pread(fd, text.data(), text.size(), from);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  }
  close(fd);
  constexpr std::string_view kPrefix = "bidi-service: ";
  std::string last;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + start, end - start);
    if (line.starts_with(kPrefix)) last = line.substr(kPrefix.size());
    start = end + 1;
  }
  return last;
}

rpc::Status TryConnect(const LaunchRequest& request,
                       std::unique_ptr<bidi_rpc::BiDiRpcClient>* client) {
  return bidi_rpc::BiDiRpcClient::Connect(request.endpoint, request.options, client);
}

BiDiClientError ConnectFailure(rpc::Status status, const LaunchRequest& request,
                               std::string* message) {
  if (status == rpc::kCallTimeout) {
    *message = "the service of " + request.library + " did not accept the connection in time";
    return BIDI_CLIENT_START_TIMEOUT;
  }
  if (status == rpc::kOutOfResources) {
    *message = "the service of " + request.library + " has no free descriptors";
    return BIDI_CLIENT_UNAVAILABLE;
  }
  if (status == rpc::kInvalidEndpointFormat) {
    const std::string problem = rpc::EndpointProblem(request.endpoint);
    if (!problem.empty()) {
      *message = "cannot connect to the service of " + request.library + ": " + problem;
      return BIDI_CLIENT_UNAVAILABLE;
    }
  }
  *message = "cannot connect to the service of " + request.library + " (RPC status " +
             std::to_string(status) + ")";
  return BIDI_CLIENT_UNAVAILABLE;
}

}  // namespace

std::string ControllerLibrary(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    return name;
  }
  const std::string file = name.find('.') == std::string::npos ? "libbidi-" + name + ".so" : name;
  for (const std::string& folder : SearchFolders(BIDI_CONTROLLERS_FROM_OWN_DIR)) {
    if (IsFile(folder + "/" + file)) return folder + "/" + file;
  }
  return name;
}

bool FindServiceProgram(std::string* program, std::string* message) {
  const char* configured = std::getenv("BIDI_SERVICE");
  if (configured != nullptr && *configured != '\0') {
    *program = configured;
  } else {
    const std::vector<std::string> folders = SearchFolders(BIDI_SERVICE_FROM_OWN_DIR);
    *program = folders.back() + "/bidi-service";
    for (const std::string& folder : folders) {
      if (IsFile(folder + "/bidi-service")) {
        *program = folder + "/bidi-service";
        break;
      }
    }
  }
  struct stat info;
  if (stat(program->c_str(), &info) != 0) {
    *message = "no service program " + *program + ": " + std::strerror(errno) +
               " (set BIDI_SERVICE to the bidi-service program)";
    return false;
  }
  if (!S_ISREG(info.st_mode) || access(program->c_str(), X_OK) != 0) {
    *message = "the service program " + *program + " is not an executable file";
    return false;
  }
  return true;
}

BiDiClientError ConnectOrStart(const LaunchRequest& request,
                               std::unique_ptr<bidi_rpc::BiDiRpcClient>* client,
                               std::string* message) {
  rpc::Status status = TryConnect(request, client);
  if (status == rpc::kOk) return BIDI_CLIENT_OK;
  if (status != rpc::kServerUnavailable) return ConnectFailure(status, request, message);

  std::string program;
  if (!FindServiceProgram(&program, message)) return BIDI_CLIENT_NO_SERVICE_PROGRAM;
  std::string dir, problem;
  if (rpc::EnsureRpcDirectory(&dir, &problem) != rpc::kOk) {
    *message = problem.empty() ? "the RPC directory " + dir + " cannot be used" : problem;
    return BIDI_CLIENT_UNAVAILABLE;
  }
  const std::string base = dir + "/" + request.endpoint;
  StartLock lock(base + ".lock");
  if (!lock.held()) {
    *message = "cannot lock " + base + ".lock: " + std::strerror(errno);
    return BIDI_CLIENT_UNAVAILABLE;
  }

  const auto deadline = Clock::now() + std::chrono::milliseconds(request.start_timeout_ms);
  // Another client may have started the service while this one waited for the lock; a
  // server that still holds the registry is either coming up or on its way out.
  while (true) {
    status = TryConnect(request, client);
    if (status == rpc::kOk) return BIDI_CLIENT_OK;
    if (status != rpc::kServerUnavailable) return ConnectFailure(status, request, message);
    if (request.server_instances() == 0) break;
    if (Clock::now() > deadline) {
      *message = "a service of " + request.library + " holds the library but serves no endpoint";
      return BIDI_CLIENT_START_TIMEOUT;
    }
    std::this_thread::sleep_for(kPollPause);
  }

  Started started;
  const BiDiClientError spawned = Spawn(program, request.library, base + ".log", &started, message);
  if (spawned != BIDI_CLIENT_OK) return spawned;
  BiDiClientError result = BIDI_CLIENT_OK;
  while (true) {
    status = TryConnect(request, client);
    if (status == rpc::kOk) break;
    if (status != rpc::kServerUnavailable) {
      result = ConnectFailure(status, request, message);
      break;
    }
    if (Ended(started)) {
      const std::string said = LastServiceLine(base + ".log", started.log_start);
      *message = "the service exited without serving " + request.library +
                 (said.empty() ? " (the library was refused: missing, not a controller "
                                 "library, or already served; see " + base + ".log)"
                               : ": " + said);
      result = BIDI_CLIENT_SERVICE_EXITED;
      break;
    }
    if (Clock::now() > deadline) {
      // A service that never published its endpoint is of no use to anyone.
      if (started.pidfd >= 0) {
        PidfdKill(started.pidfd);
      } else {
        kill(started.pid, SIGKILL);
      }
      *message = "the service of " + request.library + " did not open its endpoint within " +
                 std::to_string(request.start_timeout_ms) + " ms";
      result = BIDI_CLIENT_START_TIMEOUT;
      break;
    }
    std::this_thread::sleep_for(kPollPause);
  }
  if (started.pidfd >= 0) close(started.pidfd);
  return result;
}

}  // namespace client
