// `bidi cups apply QUEUE [--dry-run] [--library FILE]` and `bidi cups setup QUEUE
// [--dry-run]`: the printer's answers brought into a CUPS queue from outside a job, and the
// queue's PPD made to run AutoConfigure through bidi-autoconfigure.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace bidicups {

// args: the words after "bidi cups". Exit status 0 done, 1 failed, 2 usage.
int RunCupsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

inline constexpr char kCupsUsage[] =
    "usage: bidi cups apply QUEUE [--dry-run] [--library FILE]\n"
    "       bidi cups setup QUEUE [--dry-run]\n";

}  // namespace bidicups
