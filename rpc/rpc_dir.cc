#include "rpc/rpc_dir.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace rpc {
namespace {

Status CheckDirectory(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return kCantCreateEndpoint;
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
    return kAccessDenied;
  }
  return kOk;
}

}  // namespace

std::string RpcDirectoryPath() {
  if (const char* dir = std::getenv("BIDI_RPC_DIR"); dir && *dir) return dir;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    return std::string(runtime) + "/bidi";
  }
  return "/tmp/bidi-" + std::to_string(geteuid());
}

Status EnsureRpcDirectory(std::string* path) {
  *path = RpcDirectoryPath();
  if (mkdir(path->c_str(), 0700) != 0 && errno != EEXIST) return kCantCreateEndpoint;
  return CheckDirectory(*path);
}

Status CheckRpcDirectory(std::string* path) {
  *path = RpcDirectoryPath();
  return CheckDirectory(*path);
}

bool EndpointSocketPath(const std::string& directory, const std::string& endpoint,
                        std::string* path) {
  if (endpoint.empty() || endpoint == "." || endpoint == "..") return false;
  if (endpoint.find_first_of(std::string("/\0", 2)) != std::string::npos) return false;
  *path = directory + "/" + endpoint;
  return path->size() < sizeof(sockaddr_un{}.sun_path);
}

}  // namespace rpc
