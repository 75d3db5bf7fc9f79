// What the tests of the running service share: the service processes that serve one
// controller library, the log that the client library gives the service it starts, and
// the check that such a log holds no sanitizer report.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support_lib/sim_controller.h"

namespace bidi_e2e_test {

// The service processes (bidi-service LIBRARY) running for library, zombies left out.
inline std::vector<pid_t> Services(const std::string& library) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    const std::string stat = bidi_test::ReadFileText("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty() || stat.find(") Z") != std::string::npos) continue;  // gone or a zombie
    const std::string cmdline =
        bidi_test::ReadFileText("/proc/" + std::to_string(pid) + "/cmdline");
    const size_t end = cmdline.find('\0');
    if (end == std::string::npos) continue;
    const std::string program = cmdline.substr(0, end);
    const std::string argument = cmdline.substr(end + 1, cmdline.find('\0', end + 1) - end - 1);
    if (program.ends_with("bidi-service") && argument == library) found.push_back(pid);
  }
  closedir(proc);
  return found;
}

// The log of the service of the library whose base name is base, in the RPC directory.
inline std::string ServiceLog(const std::string& rpcDir, const std::string& base) {
  return bidi_test::ReadFileText(rpcDir + "/" + base +
                                 ":{01581BEB-3E9F-4a55-9C8B-E3EF66344B5E}.log");
}

// True when a log holds a report of the address, leak or undefined-behaviour sanitizer.
inline bool HasSanitizerReport(const std::string& log) {
  return log.find("Sanitizer") != std::string::npos ||
         log.find("runtime error:") != std::string::npos;
}

}  // namespace bidi_e2e_test
