/*
 * Picks the runtime folder's path from the environment, the file system and the effective uid,
 * then opens or creates the folder and checks it. Both opening functions go through OpenPrivate,
 * which judges the descriptor it already holds, so a later change of the name cannot alter what
 * was checked. RuntimeDirectoryProblem applies the same Judge to a path, without opening or
 * creating anything. Throughout, an empty problem text means no objection.
 */
#include "platform/runtime_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

constexpr char kRunUserRoot[] = "/run/user";
constexpr char kWayOut[] = "set BIDI_RPC_DIR to a private directory of your own";

std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// What the file at path is, for a problem text.
const char* KindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISFIFO(mode)) return "a pipe";
  return "not a directory";
}

// The problem with a folder whose status is info, empty when it is private to us.
std::string Judge(const std::string& path, const struct stat& info) {
  // The type comes first because a link or file needs a different remedy from a folder with the
  // wrong owner or mode.
  if (!S_ISDIR(info.st_mode)) {
    return "the RPC directory " + path + " is " + KindOf(info.st_mode) +
           ", not a directory: remove it, or " + kWayOut;
  }
  if (info.st_uid != geteuid()) {
    return "the RPC directory " + path + " belongs to another user (uid " +
           std::to_string(info.st_uid) + "): remove it, or " + kWayOut;
  }
  // Any group or other bit refuses the folder: 0750 & 077 leaves 050, while 0700 leaves 0.
  if ((info.st_mode & 077) != 0) {
    return "the RPC directory " + path + " is open to other users (mode " +
           Octal(info.st_mode) + "): make it private (chmod 700), or " + kWayOut;
  }
  return {};
}

// Opens (creating when missing) the folder name below parent (AT_FDCWD for a path) and
// checks it; path names it in problems.
int OpenPrivate(int parent, const char* name, const std::string& path, std::string* problem) {
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = openat(parent, name, flags);
  if (fd < 0 && errno == ENOENT) {
    // EEXIST means another process made the name since the first open; the second open takes it,
    // and the checks below still apply.
    if (mkdirat(parent, name, 0700) != 0 && errno != EEXIST) {
      *problem = "cannot create the RPC directory " + path + ": " + std::strerror(errno) +
                 "; " + kWayOut;
      return -1;
    }
    fd = openat(parent, name, flags);
  }
  struct stat info;
  if (fd < 0) {
    // Saved because fstatat may overwrite errno before the message and the caller use it.
    const int error = errno;
    if (fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode)) {
      *problem = Judge(path, info);
      errno = EACCES;  // something that is not our folder stands in its place
      return -1;
    }
    *problem = "cannot open the RPC directory " + path + ": " + std::strerror(error) + "; " +
               kWayOut;
    errno = error;
    return -1;
  }
  if (fstat(fd, &info) != 0) {
    const int error = errno;
    close(fd);
    *problem = "cannot examine the RPC directory " + path + ": " + std::strerror(error);
    errno = error;
    return -1;
  }
  *problem = Judge(path, info);
  if (!problem->empty()) {
    // Closed before errno is set, since close may change errno.
    close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

}  // namespace

std::string RuntimeDirectoryPathFor(const char* configured, const std::string& run_user_root,
                                    uid_t uid) {
  if (configured != nullptr && *configured != '\0') return configured;
  const std::string user_folder = run_user_root + "/" + std::to_string(uid);
  struct stat info;
  // Looser than Judge: only writing by group or others disqualifies this parent, so 0755 passes
  // and 0775 falls through to /tmp.
  if (lstat(user_folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid &&
      (info.st_mode & 022) == 0) {
    return user_folder + "/bidi";
  }
  return "/tmp/bidi-" + std::to_string(uid);
}

std::string RuntimeDirectoryPath() {
  const char* root = std::getenv("BIDI_RUN_USER_ROOT");
  return RuntimeDirectoryPathFor(std::getenv("BIDI_RPC_DIR"),
                                 root != nullptr && *root != '\0' ? root : kRunUserRoot,
                                 geteuid());
}

int OpenRuntimeDirectory(std::string* path, std::string* problem) {
  *path = RuntimeDirectoryPath();
  // With AT_FDCWD, a relative configured path is resolved against the current directory.
  return OpenPrivate(AT_FDCWD, path->c_str(), *path, problem);
}

int OpenPrivateSubdirectory(int parent_fd, const std::string& parent_path, const char* name,
                            std::string* problem) {
  return OpenPrivate(parent_fd, name, parent_path + "/" + name, problem);
}

std::string RuntimeDirectoryProblem(const std::string& path) {
  struct stat info;
  // lstat does not follow a final link, so Judge reports the link itself, matching O_NOFOLLOW in
  // OpenPrivate.
  if (lstat(path.c_str(), &info) != 0) return {};
  return Judge(path, info);
}

}  // namespace platform
