#include "rpc/server.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "rpc/connection.h"
#include "rpc/descriptor_limit.h"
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

// The loop receives into a buffer of this size: several fragments of the largest size.
constexpr size_t kScratchSize = 64 * 1024;
// Connections accepted in one turn of the loop, so that the others get their turn too.
constexpr int kAcceptsPerTurn = 64;
// How long the loop waits before it looks again at a listener it stopped watching, or at
// a pool that has no thread.
constexpr int kRetryMs = 50;

// How long a pool thread that has answered a call waits on that connection for the next
// call before it hands the connection back to the work set: the socket's receive
// time-out, so that the wait is the receive itself.
constexpr suseconds_t kLingerMicroseconds = 2000;

// epoll's user data for the descriptors that are not connections.
char listener_tag;
char wake_tag;
char work_tag;
char poke_tag;
char task_tag;

void SetEvent(int fd) {
  const uint64_t one = 1;
  (void)!write(fd, &one, sizeof one);
}

void ClearEvent(int fd) {
  uint64_t count;
  (void)!read(fd, &count, sizeof count);
}

// Refuses a connection that the server cannot take: answers its bind (if it has come
// already) with bind_nak and closes it. Reading the bind first keeps close from resetting
// the connection before the peer has read the answer.
void Refuse(int fd, uint16_t reason) {
  uint8_t bind[1024];
  uint32_t call_id = 0;
  const ssize_t got = recv(fd, bind, sizeof bind, MSG_DONTWAIT);
  PduHeader header;
  if (got > 0 && DecodeHeader(bind, static_cast<size_t>(got), &header)) call_id = header.call_id;
  const std::vector<uint8_t> nak = EncodeBindNak(call_id, reason);
  (void)!send(fd, nak.data(), nak.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  close(fd);
}

int OpenReserve() { return open("/dev/null", O_RDONLY | O_CLOEXEC); }

}  // namespace

RpcServer::RpcServer() {
  if (pipe2(wake_fds_, O_CLOEXEC | O_NONBLOCK) != 0) wake_fds_[0] = wake_fds_[1] = -1;
}

RpcServer::~RpcServer() {
  CloseEndpoint();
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
  interface_generation_.fetch_add(1);
  return kOk;
}

Status RpcServer::UnregisterInterface(const SyntaxId* syntax) {
  std::lock_guard lock(mutex_);
  if (syntax == nullptr) {
    interfaces_.clear();
    interface_generation_.fetch_add(1);
    return kOk;
  }
  for (auto it = interfaces_.begin(); it != interfaces_.end(); ++it) {
    if ((*it)->syntax() == *syntax) {
      interfaces_.erase(it);
      interface_generation_.fetch_add(1);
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

size_t RpcServer::ConnectionCount() const {
  std::lock_guard lock(connections_mutex_);
  return connections_.size();
}

bool RpcServer::ReserveAssembly(size_t bytes) {
  size_t held = assembly_bytes_.load();
  do {
    if (bytes > kMaxAssemblyBytes - held) return false;
  } while (!assembly_bytes_.compare_exchange_weak(held, held + bytes));
  return true;
}

void RpcServer::ReleaseAssembly(size_t bytes) { assembly_bytes_.fetch_sub(bytes); }

Status RpcServer::Listen(unsigned min_threads, unsigned max_calls) {
  {
    std::lock_guard lock(mutex_);
    if (listen_fd_ < 0 || wake_fds_[0] < 0) return kNoProtseqs;
    if (listening_) return kAlreadyListening;
    listening_ = true;
    stop_requested_ = false;
  }
  if (max_calls > 0) {
    slots_.SetLimit(max_calls);
    pool_.SetLimit(max_calls + 1);
  }
  // Every connection holds a descriptor: take all the process may have.
  RaiseDescriptorLimit();
  // The loop accepts until nothing waits, without blocking, and with a deep backlog: many
  // clients may connect at once.
  fcntl(listen_fd_, F_SETFL, fcntl(listen_fd_, F_GETFL) | O_NONBLOCK);
  listen(listen_fd_, SOMAXCONN);
  stopping_ = false;
  epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  work_fd_ = epoll_create1(EPOLL_CLOEXEC);
  task_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  poke_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_event task{};
  task.events = EPOLLIN;
  task.data.ptr = &task_tag;
  if (epoll_fd_ >= 0 && work_fd_ >= 0 && task_fd_ >= 0 && poke_fd_ >= 0 &&
      epoll_ctl(work_fd_, EPOLL_CTL_ADD, task_fd_, &task) == 0) {
    reserve_fd_ = OpenReserve();
    try {
      scratch_.resize(kScratchSize);
      pool_.SetWaiter([this] { return Follow(); }, [this](bool on) { SignalTasks(on); });
      pool_.Prestart(min_threads > 0 ? min_threads : 1);
      Loop();
    } catch (const std::bad_alloc&) {
    }
  }
  CloseEndpoint();
  EndConnections();
  pool_.SetWaiter(nullptr, nullptr);
  for (int* fd : {&epoll_fd_, &work_fd_, &task_fd_, &poke_fd_, &reserve_fd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  work_watched_ = false;
  std::vector<uint8_t>().swap(scratch_);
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

void RpcServer::Loop() {
  epoll_event wake{};
  wake.events = EPOLLIN;
  wake.data.ptr = &wake_tag;
  if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fds_[0], &wake) != 0) return;
  epoll_event poke{};
  poke.events = EPOLLIN;
  poke.data.ptr = &poke_tag;
  if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, poke_fd_, &poke) != 0) return;
  WatchListener(true);
  WatchWork();
  epoll_event events[64];
  for (;;) {
    const bool retry = !listener_watched_ || pool_.Starved();
    const int ready = epoll_wait(epoll_fd_, events, 64, retry ? kRetryMs : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (retry) {
      pool_.Retry();
      if (!listener_watched_) {
        if (reserve_fd_ < 0) reserve_fd_ = OpenReserve();
        WatchListener(true);
      }
    }
    for (int i = 0; i < ready; ++i) {
      void* tag = events[i].data.ptr;
      if (tag == &wake_tag) {
        char drain[16];
        while (read(wake_fds_[0], drain, sizeof drain) > 0) {
        }
        return;
      }
      if (tag == &listener_tag) {
        AcceptReady();
      } else if (tag == &poke_tag) {
        ClearEvent(poke_fd_);
      }
    }
    ServeWork();
    WatchWork();
  }
}

void RpcServer::WatchWork() {
  const bool watch = followers_.load() == 0;
  if (watch == work_watched_) return;
  epoll_event event{};
  // Edge-triggered: the loop serves what is ready at once, and hears of it again only when
  // more becomes ready.
  event.events = EPOLLIN | EPOLLET;
  event.data.ptr = &work_tag;
  const int result = watch ? epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, work_fd_, &event)
                           : epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, work_fd_, nullptr);
  if (result == 0 || !watch) work_watched_ = watch;
}

void RpcServer::ServeWork() {
  if (!work_watched_) return;
  epoll_event events[64];
  while (followers_.load() == 0) {
    const int ready = epoll_wait(work_fd_, events, 64, 0);
    if (ready <= 0) return;
    bool tasks_wait = false;
    for (int i = 0; i < ready; ++i) {
      if (events[i].data.ptr == &task_tag) {
        tasks_wait = true;  // a pool thread is about to wait on the set
        continue;
      }
      Serve(static_cast<Connection*>(events[i].data.ptr), scratch_.data(), scratch_.size(), nullptr);
    }
    if (tasks_wait) return;
  }
}

bool RpcServer::Follow() {
  std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[kScratchSize]);
  if (!scratch) return false;
  CallSlots::Keeper keeper(slots_);
  for (;;) {
    epoll_event event{};
    followers_.fetch_add(1);
    const int ready = epoll_wait(work_fd_, &event, 1, -1);
    const bool last = followers_.fetch_sub(1) == 1;
    if (ready < 0 && errno != EINTR) {
      if (last) Poke();
      return false;
    }
    if (ready <= 0) continue;
    // Someone must go on waiting on the set while this thread is away: another pool
    // thread, or else the loop.
    if (last && !pool_.Grow()) Poke();
    if (event.data.ptr == &task_tag) return true;
    Serve(static_cast<Connection*>(event.data.ptr), scratch.get(), kScratchSize, &keeper);
    keeper.Drop();  // kept only for the calls of one connection in a row
  }
}

void RpcServer::SignalTasks(bool on) {
  if (on) {
    SetEvent(task_fd_);
  } else {
    ClearEvent(task_fd_);
  }
}

void RpcServer::Poke() { SetEvent(poke_fd_); }

void RpcServer::Serve(Connection* connection, uint8_t* scratch, size_t capacity,
                      CallSlots::Keeper* keeper) {
  const bool on_pool = keeper != nullptr;
  Next next;
  {
    std::lock_guard turn(connection->turn());
    next = connection->OnReady(scratch, capacity);
    while (on_pool && next == Next::kExecute) {
      do {
        connection->association().Execute(keeper);
        // A stopping server takes no further calls; EndConnections finishes the connection.
        if (stopping_.load()) return;
        next = connection->Resume();
      } while (next == Next::kExecute);
      // A client that was just answered usually sends its next call at once: the thread
      // stays with the connection for a moment and reads that call itself, which spares
      // the call a trip through the work set (a wait there and a re-arm). Only while
      // another pool thread waits on the set, so that the other connections are served.
      if (next != Next::kWaitInput || followers_.load() == 0) break;
      LeaveWorkSet(connection);
      next = connection->AwaitNext(scratch, capacity);
      if (stopping_.load()) return;
    }
    if (Rearm(connection, &next)) return;
  }
  Continue(connection, next, on_pool);
}

void RpcServer::WatchListener(bool watch) {
  if (watch == listener_watched_) return;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.ptr = &listener_tag;
  const int result = watch ? epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, listen_fd_, &event)
                           : epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, listen_fd_, nullptr);
  if (result == 0 || !watch) listener_watched_ = watch;
}

void RpcServer::AcceptReady() {
  for (int i = 0; i < kAcceptsPerTurn; ++i) {
    // Blocking, for the pool thread's wait for a next call (Connection::AwaitNext); every
    // other receive and send on it is made without blocking.
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      Register(fd);
      continue;
    }
    switch (errno) {
      case EINTR:
      case ECONNABORTED:
      case EPROTO:
        continue;
      case EMFILE:
      case ENFILE:
        RefuseWithoutDescriptors();
        if (!listener_watched_) return;
        continue;
      case ENOBUFS:
      case ENOMEM:
        WatchListener(false);  // look again in a moment
        return;
      default:
        return;  // EAGAIN: nothing more waits
    }
  }
}

void RpcServer::RefuseWithoutDescriptors() {
  if (reserve_fd_ < 0) {
    // No reserve to give up: stop watching the listener (which would report the waiting
    // connection at once, again and again) until the loop looks again.
    WatchListener(false);
    return;
  }
  close(reserve_fd_);
  const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd >= 0) Refuse(fd, kRejectLocalLimitExceeded);
  reserve_fd_ = OpenReserve();
  if (reserve_fd_ < 0) WatchListener(false);
}

void RpcServer::Register(int fd) {
  if (!PeerAllowed(fd)) {
    close(fd);
    return;
  }
  if (ConnectionCount() >= max_connections_.load()) {
    Refuse(fd, kRejectTemporaryCongestion);
    return;
  }
  // Without its time-out a wait for the next call could last as long as the client idles.
  const timeval linger{0, kLingerMicroseconds};
  if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &linger, sizeof linger) != 0) {
    close(fd);
    return;
  }
  Connection* connection = nullptr;
  try {
    auto made = std::make_unique<Connection>(*this, fd);
    connection = made.get();
    std::lock_guard lock(connections_mutex_);
    connections_.push_back(std::move(made));
  } catch (const std::bad_alloc&) {
    if (connection == nullptr) close(fd);  // else the connection closed it
    return;
  }
  epoll_event event{};
  event.events = EPOLLIN | EPOLLONESHOT;
  event.data.ptr = connection;
  if (epoll_ctl(work_fd_, EPOLL_CTL_ADD, fd, &event) != 0) Forget(connection);
}

bool RpcServer::Arm(Connection* connection, bool output) {
  epoll_event event{};
  event.events = (output ? EPOLLOUT : EPOLLIN) | EPOLLONESHOT;
  event.data.ptr = connection;
  const int operation = connection->in_work_set() ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
  if (epoll_ctl(work_fd_, operation, connection->fd(), &event) != 0) return false;
  connection->set_in_work_set(true);
  return true;
}

void RpcServer::LeaveWorkSet(Connection* connection) {
  if (connection->in_work_set() && epoll_ctl(work_fd_, EPOLL_CTL_DEL, connection->fd(), nullptr) == 0) {
    connection->set_in_work_set(false);
  }
}

bool RpcServer::Rearm(Connection* connection, Next* next) {
  if (*next != Next::kWaitInput && *next != Next::kWaitOutput) return false;
  if (Arm(connection, *next == Next::kWaitOutput)) return true;
  // Only for want of kernel memory (or of epoll watches, when it goes back into the
  // set): a connection that cannot be watched ends.
  *next = Next::kClose;
  return false;
}

void RpcServer::Continue(Connection* connection, Next next, bool on_pool) {
  if (next == Next::kExecute) {
    ++queued_calls_;
    if (!pool_.Post([this, connection] { RunCall(connection); })) {
      // Not even the queue can grow: the call is answered by the connection ending.
      --queued_calls_;
      Retire(connection);
      return;
    }
    // The pool counts the threads that serve the work set as idle: with none of them
    // waiting, the call needs a thread of its own if one can be made.
    if (followers_.load() == 0) pool_.Grow();
    return;
  }
  // kClose: the rundown may wait on the procedures, so it is not the loop's work.
  if (on_pool || !connection->association().HasHandles()) {
    Retire(connection);
  } else if (!pool_.Post([this, connection] { Retire(connection); })) {
    Retire(connection);
  }
}

void RpcServer::RunCall(Connection* connection) {
  --queued_calls_;
  Next next;
  {
    std::lock_guard turn(connection->turn());
    do {
      connection->association().Execute();
      // A stopping server takes no further calls; EndConnections finishes the connection.
      if (stopping_.load()) return;
      next = connection->Resume();
    } while (next == Next::kExecute);
    if (Rearm(connection, &next)) return;
  }
  Continue(connection, next, true);
}

void RpcServer::Retire(Connection* connection) {
  if (stopping_.load()) return;  // EndConnections runs it down
  connection->association().RunDown();
  Forget(connection);
}

void RpcServer::Forget(Connection* connection) {
  std::unique_ptr<Connection> ending;
  {
    std::lock_guard lock(connections_mutex_);
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
      if (it->get() == connection) {
        ending = std::move(*it);
        connections_.erase(it);
        break;
      }
    }
  }
  // Destroying it closes the socket, which also takes it out of the epoll set.
}

void RpcServer::EndConnections() {
  stopping_ = true;
  {
    std::lock_guard lock(connections_mutex_);
    for (auto& connection : connections_) connection->Shutdown();
  }
  // Calls in progress finish (their answers go nowhere); rundowns already begun end.
  pool_.Stop();
  std::list<std::unique_ptr<Connection>> ending;
  {
    std::lock_guard lock(connections_mutex_);
    ending.swap(connections_);
  }
  for (auto& connection : ending) connection->association().RunDown();
  ending.clear();
  stopping_ = false;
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
