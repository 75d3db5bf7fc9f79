/*
 * Runs the test binary a second time as a helper and exchanges lines with it over two pipes. Start
 * puts the role and argument into the child's environment and executes the same binary; there
 * RunChildRoleIfAsked finds them and exits with the role's result. Kill, Wait and the destructor
 * share pid_, which becomes 0 once the child is reaped, so a reused process id is not signalled or
 * waited for.
 */
#include "tests/support_lib/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace bidi_test {
namespace {

constexpr char kRoleVariable[] = "BIDI_TEST_CHILD_ROLE";
constexpr char kArgumentVariable[] = "BIDI_TEST_CHILD_ARGUMENT";

}  // namespace

int RunChildRoleIfAsked(const std::map<std::string, ChildRole>& roles) {
  const char* role = std::getenv(kRoleVariable);
  if (!role) return 0;
  const char* argument = std::getenv(kArgumentVariable);
  auto found = roles.find(role);
  // An unknown role gives 125, which differs from the 127 of a failed execve in Start.
  int result = found == roles.end() ? 125 : found->second(argument ? argument : "");
  // _Exit does not flush stdio, so answers still buffered for the pipe would be lost without this.
  std::fflush(stdout);
  std::_Exit(result);
}

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::string& role,
                                                  const std::string& argument) {
  // A helper that is gone must not kill the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);

  // Built before fork(), since allocating memory in the child is not async-signal-safe.
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    // Inherited role entries are dropped, so a helper that starts another helper does not pass
    // each variable twice.
    if (std::strncmp(*entry, "BIDI_TEST_CHILD_", 16) != 0) environment.push_back(*entry);
  }
  environment.push_back(std::string(kRoleVariable) + "=" + role);
  environment.push_back(std::string(kArgumentVariable) + "=" + argument);
  std::vector<char*> envp;
  // These pointers refer into the strings, so environment must not change from here until execve.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  char program_name[] = "child";
  char* argv[] = {program_name, nullptr};

  int input[2], output[2];
  // Close-on-exec keeps these descriptors out of other helpers, where a copy of the write end
  // would hold back end of input. The dup2 copies lack the flag and survive execve.
  if (pipe2(input, O_CLOEXEC) != 0) return nullptr;
  if (pipe2(output, O_CLOEXEC) != 0) {
    close(input[0]);
    close(input[1]);
    return nullptr;
  }
  pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork() and exec().
    dup2(input[0], STDIN_FILENO);
    dup2(output[1], STDOUT_FILENO);
    execve("/proc/self/exe", argv, envp.data());
    _exit(127);
  }
  close(input[0]);
  // While the parent held this write end, ReadLine would not see end of file after the helper
  // ends.
  close(output[1]);
  if (pid < 0) {
    close(input[1]);
    close(output[0]);
    return nullptr;
  }
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid, input[1], output[0]));
}

ChildProcess::~ChildProcess() {
  // Closing the input first lets the role finish; the output stays open so that it can still write
  // while being waited for.
  close(to_child_);
  Reap(5000);
  close(from_child_);
}

void ChildProcess::Send(const std::string& line) {
  std::string text = line + "\n";
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t written = write(to_child_, data, left);
    // The rest of the line is dropped without a report.
    if (written <= 0) return;
    data += written;
    left -= static_cast<size_t>(written);
  }
}

std::optional<std::string> ChildProcess::ReadLine(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // One read may bring several lines: from "a\nb\n" this call returns "a" and the next finds "b"
    // without reading.
    size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    // Rounded up: a short timeout still waits for its output once.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    struct pollfd ready = {from_child_, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[256];
    ssize_t got = read(from_child_, buffer, sizeof buffer);
    if (got <= 0) return std::nullopt;  // the helper has ended
    pending_.append(buffer, static_cast<size_t>(got));
  }
}

void ChildProcess::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  Reap(0);
}

std::optional<int> ChildProcess::Wait(int timeout_ms) {
  if (pid_ <= 0) return std::nullopt;
  // Counts sleeps, not clock time: a timeout of 25 checks at 0, 10, 20 and 30, and a timeout of 0
  // checks once.
  for (int waited = 0;; waited += 10) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = 0;
      return status;
    }
    if (waited >= timeout_ms) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void ChildProcess::Reap(int timeout_ms) {
  if (pid_ <= 0) return;
  // Kill passes 0, which skips this loop and goes straight to SIGKILL.
  for (int waited = 0; waited < timeout_ms; waited += 10) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = 0;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = 0;
}

}  // namespace bidi_test
