// Helper processes for tests that need more than one process (named mutexes, shared
// memory). The helper is the test program itself, started again with a role in its
// environment; fork()+exec() keeps it clean of the parent's threads (which matters under
// the thread sanitizer). The parent talks to it line by line: it writes commands to the
// helper's standard input and reads answers from its standard output.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace bidi_test {

using ChildRole = std::function<int(const std::string& argument)>;

// For a static initializer of a test program:
//   const int kRoles = bidi_test::RunChildRoleIfAsked({{"role", &Role}, ...});
// In a helper process it runs the role asked for with its argument and exits with the
// role's result, so no test runs; in the test program proper it returns 0.
int RunChildRoleIfAsked(const std::map<std::string, ChildRole>& roles);

class ChildProcess {
 public:
  // Starts this program again in role with argument; null when it cannot be started.
  static std::unique_ptr<ChildProcess> Start(const std::string& role,
                                             const std::string& argument);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Closes the helper's input (a role ends at end of input) and waits for its end; a
  // helper that has not ended after five seconds is killed.
  ~ChildProcess();

  // Sends one command line.
  void Send(const std::string& line);
  // The next answer line, or nothing when none came within timeout_ms.
  std::optional<std::string> ReadLine(int timeout_ms = 10000);
  // Kills the helper with SIGKILL and waits until it is gone.
  void Kill();
  // Waits for the helper to end by itself: its wait status (as waitpid gives it), or
  // nothing when it has not ended within timeout_ms.
  std::optional<int> Wait(int timeout_ms);

 private:
  ChildProcess(pid_t pid, int to_child, int from_child)
      : pid_(pid), to_child_(to_child), from_child_(from_child) {}
  void Reap(int timeout_ms);

  pid_t pid_;
  int to_child_;
  int from_child_;
  std::string pending_;  // output read but not yet returned
};

}  // namespace bidi_test
