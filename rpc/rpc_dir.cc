/*
 * Turns an endpoint name into a socket path in the user's private directory and decides whether a
 * server may bind there. A server first gets the directory from EnsureRpcDirectory, then builds
 * the path with EndpointSocketPath, then frees it with ClaimEndpointPath just before its bind. The
 * functions ending in Problem repeat these checks to produce text and remove nothing. No state is
 * kept between calls, so each answer holds only for the moment of the check.
 */
#include "rpc/rpc_dir.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/runtime_dir.h"

namespace rpc {
namespace {

Status CheckDirectory(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return kCantCreateEndpoint;
  // lstat does not follow a symbolic link, so a link to a good directory fails S_ISDIR. Mode 0750
  // & 077 leaves 050 and is denied; 0700 leaves 0.
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
    return kAccessDenied;
  }
  return kOk;
}

// True when a server accepts connections on the socket file at path.
bool SomeoneListens(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;  // cannot tell: assume the endpoint is taken
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    close(fd);
    return true;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int result = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // Saved before close, which may overwrite errno.
  const int error = errno;
  close(fd);
  // Only a refused connection or a vanished file proves that nobody listens; other errors count as
  // taken, so ClaimEndpointPath keeps the file.
  return result == 0 || (error != ECONNREFUSED && error != ENOENT);
}

const char* KindOf(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a pipe";
  return "a device";
}

}  // namespace

std::string RpcDirectoryPath() { return platform::RuntimeDirectoryPath(); }

Status EnsureRpcDirectory(std::string* path, std::string* problem) {
  std::string text;
  const int fd = platform::OpenRuntimeDirectory(path, &text);
  if (fd < 0) {
    const int error = errno;
    if (problem != nullptr) *problem = text;
    return error == EACCES ? kAccessDenied : kCantCreateEndpoint;
  }
  close(fd);
  return kOk;
}

Status CheckRpcDirectory(std::string* path) {
  *path = RpcDirectoryPath();
  return CheckDirectory(*path);
}

bool EndpointSocketPath(const std::string& directory, const std::string& endpoint,
                        std::string* path) {
  if (endpoint.empty() || endpoint == "." || endpoint == "..") return false;
  // The explicit length 2 keeps the NUL in the search set; without it the string would end after
  // the slash.
  if (endpoint.find_first_of(std::string("/\0", 2)) != std::string::npos) return false;
  *path = directory + "/" + endpoint;
  // Strictly less, to leave room for the terminating NUL: with Linux's 108-byte sun_path, 107
  // characters pass and 108 fail.
  return path->size() < sizeof(sockaddr_un{}.sun_path);
}

Status ClaimEndpointPath(const std::string& path) {
  struct stat existing;
  if (lstat(path.c_str(), &existing) != 0) return kOk;
  if (!S_ISSOCK(existing.st_mode) || existing.st_uid != geteuid()) return kCantCreateEndpoint;
  if (SomeoneListens(path)) return kDuplicateEndpoint;
  // Reached only for this user's own socket with no listener; bind would fail with EADDRINUSE
  // while the file exists.
  unlink(path.c_str());
  return kOk;
}

std::string EndpointPathProblem(const std::string& path) {
  struct stat existing;
  if (lstat(path.c_str(), &existing) != 0) return {};
  if (!S_ISSOCK(existing.st_mode)) {
    return "the endpoint " + path + " is " + KindOf(existing.st_mode) +
           ", not the service's socket: remove it";
  }
  if (existing.st_uid != geteuid()) {
    return "the endpoint " + path + " is a socket of another user (uid " +
           std::to_string(existing.st_uid) + "): remove it";
  }
  if (SomeoneListens(path)) return "the endpoint " + path + " is served by another process";
  return {};
}

std::string EndpointProblem(const std::string& endpoint) {
  std::string directory, problem, path;
  if (EnsureRpcDirectory(&directory, &problem) != kOk) return problem;
  if (!EndpointSocketPath(directory, endpoint, &path)) {
    // EndpointSocketPath sets path only after the name has passed, so a non-empty path here means
    // the length was the obstacle.
    if (!path.empty()) {
      return "the socket path " + path + " is longer than the " +
             std::to_string(sizeof(sockaddr_un{}.sun_path) - 1) +
             " bytes a socket path may have: choose a shorter RPC directory (BIDI_RPC_DIR)";
    }
    return "the endpoint " + endpoint + " cannot be a socket in " + directory;
  }
  return EndpointPathProblem(path);
}

}  // namespace rpc
