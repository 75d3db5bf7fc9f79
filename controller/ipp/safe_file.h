// Replacing a file as a whole, safely in a folder that others may write to (a sticky
// /tmp): the contents go to a new file with a random name beside the target, created
// exclusively (O_EXCL: never an existing file, never through a symbolic link), written,
// flushed to disk, then renamed over the target. rename replaces the target's directory
// entry itself, so a link planted at the target's name is replaced, not followed; where
// the folder's sticky bit forbids replacing another user's entry, the call fails and the
// file the entry names is left alone.
#pragma once

#include <string>
#include <string_view>

namespace ipp {

// Writes contents to target (an absolute path) as above, with mode 0644 less the umask.
// False, with nothing left behind, when any step fails.
bool ReplaceFile(const std::string& target, std::string_view contents);

}  // namespace ipp
