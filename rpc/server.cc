#include "rpc/server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "rpc/rpc_dir.h"

namespace rpc {
namespace {

sockaddr_un SocketAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

bool PeerAllowed(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return credentials.uid == geteuid() || credentials.uid == 0;
}

}  // namespace

RpcServer::RpcServer() {
  if (pipe2(wake_fds_, O_CLOEXEC | O_NONBLOCK) != 0) wake_fds_[0] = wake_fds_[1] = -1;
}

RpcServer::~RpcServer() {
  CloseEndpoint();
  ReapConnections(true);
  if (wake_fds_[0] >= 0) close(wake_fds_[0]);
  if (wake_fds_[1] >= 0) close(wake_fds_[1]);
}

Status RpcServer::UseProtseqEp(std::string_view protseq, unsigned max_calls,
                               std::string_view endpoint) {
  if (protseq != "ncalrpc") return kProtseqNotSupported;
  std::lock_guard lock(mutex_);
  if (listen_fd_ >= 0) return kDuplicateEndpoint;
  std::string directory;
  if (Status status = EnsureRpcDirectory(&directory); status != kOk) return status;
  std::string path;
  if (!EndpointSocketPath(directory, std::string(endpoint), &path)) return kInvalidEndpointFormat;

  if (Status status = ClaimEndpointPath(path); status != kOk) return status;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kCantCreateEndpoint;
  const sockaddr_un address = SocketAddress(path);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    close(fd);
    return error == EADDRINUSE ? kDuplicateEndpoint : kCantCreateEndpoint;
  }
  struct stat created;
  if (listen(fd, 64) != 0 || lstat(path.c_str(), &created) != 0) {
    close(fd);
    unlink(path.c_str());
    return kCantCreateEndpoint;
  }
  listen_fd_ = fd;
  socket_inode_ = created.st_ino;
  socket_path_ = path;
  endpoint_ = endpoint;
  if (max_calls > 0) slots_.SetLimit(max_calls);
  return kOk;
}

Status RpcServer::RegisterInterface(std::shared_ptr<RpcInterface> interface) {
  if (!interface) return kInvalidArgument;
  std::lock_guard lock(mutex_);
  for (const auto& known : interfaces_) {
    if (known->syntax() == interface->syntax()) return kInvalidArgument;
  }
  interfaces_.push_back(std::move(interface));
  return kOk;
}

Status RpcServer::UnregisterInterface(const SyntaxId* syntax) {
  std::lock_guard lock(mutex_);
  if (syntax == nullptr) {
    interfaces_.clear();
    return kOk;
  }
  for (auto it = interfaces_.begin(); it != interfaces_.end(); ++it) {
    if ((*it)->syntax() == *syntax) {
      interfaces_.erase(it);
      return kOk;
    }
  }
  return kUnknownInterface;
}

std::shared_ptr<RpcInterface> RpcServer::FindInterface(const SyntaxId& syntax) const {
  std::lock_guard lock(mutex_);
  for (const auto& interface : interfaces_) {
    const SyntaxId& own = interface->syntax();
    if (own.uuid == syntax.uuid && own.major == syntax.major && syntax.minor <= own.minor) {
      return interface;
    }
  }
  return nullptr;
}

Status RpcServer::Listen(unsigned min_threads, unsigned max_calls) {
  (void)min_threads;  // every connection has a thread of its own
  {
    std::lock_guard lock(mutex_);
    if (listen_fd_ < 0 || wake_fds_[0] < 0) return kNoProtseqs;
    if (listening_) return kAlreadyListening;
    listening_ = true;
    stop_requested_ = false;
  }
  if (max_calls > 0) slots_.SetLimit(max_calls);
  Accept();
  CloseEndpoint();
  ReapConnections(true);
  std::lock_guard lock(mutex_);
  listening_ = false;
  return kOk;
}

Status RpcServer::StopListening() {
  std::lock_guard lock(mutex_);
  if (!listening_ || stop_requested_) return kNotListening;
  stop_requested_ = true;
  const char byte = 1;
  if (write(wake_fds_[1], &byte, 1) != 1) return kNotListening;
  return kOk;
}

void RpcServer::Accept() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fds_[0], POLLIN, 0}};
    // Wakes up now and then to join the threads of connections that have ended.
    const int ready = poll(fds, 2, 1000);
    ReapConnections(false);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) {
      char drain[16];
      while (read(wake_fds_[0], drain, sizeof drain) > 0) {
      }
      return;
    }
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    if (!PeerAllowed(fd)) {
      close(fd);
      continue;
    }
    auto connection = std::make_unique<Connection>();
    connection->association = std::make_unique<Association>(*this, fd);
    Connection* raw = connection.get();
    std::lock_guard lock(mutex_);
    connection->thread = std::thread([raw] {
      raw->association->Serve();
      raw->done.store(true, std::memory_order_release);
    });
    connections_.push_back(std::move(connection));
  }
}

void RpcServer::ReapConnections(bool all) {
  std::list<std::unique_ptr<Connection>> ending;
  {
    std::lock_guard lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (all || (*it)->done.load(std::memory_order_acquire)) {
        ending.push_back(std::move(*it));
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (all) {
    for (auto& connection : ending) connection->association->Shutdown();
  }
  for (auto& connection : ending) connection->thread.join();
}

void RpcServer::CloseEndpoint() {
  std::lock_guard lock(mutex_);
  if (listen_fd_ < 0) return;
  close(listen_fd_);
  listen_fd_ = -1;
  // Remove the file only while it is still ours: a successor may have replaced it.
  struct stat current;
  if (lstat(socket_path_.c_str(), &current) == 0 && current.st_ino == socket_inode_) {
    unlink(socket_path_.c_str());
  }
}

}  // namespace rpc
