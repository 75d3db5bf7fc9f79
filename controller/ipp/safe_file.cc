/*
 * Writes the contents to a temporary file in the target's folder and renames it into place, so
 * readers see either the old file or the complete new one. The temporary stays beside the target
 * because rename cannot cross file systems.
 */
#include "controller/ipp/safe_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstdio>

namespace ipp {
namespace {

// A name no one can predict: 16 random hex digits.
bool RandomSuffix(std::string* suffix) {
  unsigned char bytes[8];
  if (getrandom(bytes, sizeof(bytes), 0) != static_cast<ssize_t>(sizeof(bytes))) return false;
  static const char kHex[] = "0123456789abcdef";
  suffix->clear();
  for (unsigned char b : bytes) {
    *suffix += kHex[b >> 4];
    *suffix += kHex[b & 15];
  }
  return true;
}

bool WriteAll(int fd, std::string_view contents) {
  while (!contents.empty()) {
    const ssize_t n = write(fd, contents.data(), contents.size());
    // A signal before the first byte is no failure; a partial write continues with the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    contents.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The folder of an absolute path ("/" for a file in the root).
std::string FolderOf(const std::string& path) {
  // Needs a path with a slash, which ReplaceFile checks first.
  const size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool ReplaceFile(const std::string& target, std::string_view contents) {
  if (target.empty() || target[0] != '/' || target.back() == '/') return false;
  const std::string folder = FolderOf(target);
  const std::string stem = target.substr(target.rfind('/') + 1);
  std::string temporary;
  int fd = -1;
  // Only a name collision is worth another suffix; other errors end the call at once.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    std::string suffix;
    if (!RandomSuffix(&suffix)) return false;
    temporary = folder + (folder == "/" ? "" : "/") + "." + stem + "." + suffix + ".tmp";
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  // The data must be on disk before the rename, or a crash could leave the new name on incomplete
  // contents.
  const bool written = WriteAll(fd, contents) && fsync(fd) == 0;
  // close comes first in the condition so that the descriptor is released even when writing
  // failed.
  if (close(fd) != 0 || !written || std::rename(temporary.c_str(), target.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder.
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The target is already replaced here, so a failed folder flush does not change the result.
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

}  // namespace ipp
