// Runs a piece of a test as another local user (uid and gid 65534), in a child process:
// what a second user on the machine could do to files the service reads. Switching users
// needs root; tests skip when the process is not root.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace bidi_test {

inline constexpr uid_t kOtherUser = 65534;

inline bool CanActAsOtherUser() { return geteuid() == 0; }

// Starts body in a child that has become kOtherUser; its return value is the child's exit
// status (126 when the switch failed). -1 when the child cannot be started.
inline pid_t StartAsOtherUser(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (setgroups(0, nullptr) != 0 || setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
      setresuid(kOtherUser, kOtherUser, kOtherUser) != 0) {
    _exit(126);
  }
  _exit(body());
}

// The exit status of a child started above; -1 when it did not exit normally.
inline int WaitForChild(pid_t pid) {
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

inline int RunAsOtherUser(const std::function<int()>& body) {
  return WaitForChild(StartAsOtherUser(body));
}

}  // namespace bidi_test
