// The server side of the local RPC runtime: one object per serving process, used in the
// order the calls of the platform's runtime are made:
//
//   rpc::RpcServer server;
//   server.UseProtseqEp("ncalrpc", 20, endpoint);  // creates the socket, clients may queue
//   server.RegisterInterface(interface);           // a shared_ptr<RpcInterface>
//   server.Listen(1, 20);                          // blocks until StopListening()
//   // from another thread (the idle watchdog):
//   server.StopListening();
//   server.UnregisterInterface(nullptr);           // all interfaces, calls in progress go on
//
// Threads: every connection is registered one-shot in one epoll set, the work set (see
// rpc/connection.h for who owns a connection when). The idle threads of a pool of at most
// max_calls + 1 threads, made as they are needed, wait on the work set themselves: the
// thread that epoll hands a connection receives from it, runs a request that came whole
// on the spot, writes the answer and arms the connection again, so a call crosses no
// thread. While another pool thread waits on the set, the thread that answered first
// waits up to 2 ms on its connection for the client's next call (a receive with that
// time-out), so that the calls of a busy client cost a receive and a send each. A thread
// that takes the last waiting place makes another thread (while the limit allows).
// Listen's thread is the event loop: it accepts connections and stops the server, and it
// serves the work set itself only while no pool thread waits on it (none could be made,
// or all are busy): the calls it receives then wait in the pool's queue for the next free
// thread. At most max_calls calls run their procedures at once; further calls wait (they
// are never refused). The rundown of a closed connection's handles runs on a pool thread.
// An idle connection costs no thread. Peers of another user id than ours (root excepted)
// are refused at accept time. Nothing that every call touches is guarded by a lock the
// calls share: the call slots are taken without one (and a thread serving one client's
// calls in a row keeps its slot between them), and a connection looks its interface up
// again only after one was registered or unregistered.
//
// Limits, each met with a refusal and never with a crash:
//   - connections at once (SetMaxConnections, default kDefaultMaxConnections): a
//     connection past it is accepted and answered with bind_nak (temporary congestion);
//   - request bytes in assembly: kMaxRequestStub per connection (rpc/association.h) and
//     kMaxAssemblyBytes for the whole server, past which a call draws a remote-no-memory
//     fault (a connection's received-but-unhandled bytes past 8 KiB count too: one that
//     finds the budget spent is closed);
//   - answers: written without blocking; what a slow reader leaves waits in its
//     connection's queue, and nothing more is read from it until the queue is empty;
//   - descriptors: Listen raises the soft descriptor limit to the hard one; when accept
//     finds none free, a reserve descriptor is given up to accept the connection and
//     answer it with bind_nak (local limit exceeded), which clients report as the service
//     having no free descriptors. The loop never spins on a listener it cannot serve:
//     without the reserve it stops watching the listener for a moment.
//   - threads: a pool thread that cannot be made leaves the call waiting for one that can.
//
// Listen returns once it has been stopped, the listening socket is closed and its file
// removed, and every connection has ended: each is sent a shutdown PDU and shut down, a
// call in progress finishes first, and the context handles of every association are run
// down. The destructor does the same for a server that was never listened on.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "rpc/association.h"
#include "rpc/call_pool.h"
#include "rpc/call_slots.h"
#include "rpc/connection.h"
#include "rpc/interface.h"
#include "rpc/status.h"

namespace rpc {

constexpr unsigned kDefaultMaxCalls = 20;
constexpr size_t kDefaultMaxConnections = 4096;
constexpr size_t kMaxAssemblyBytes = 64 * 1024 * 1024;


class RpcServer : public AssociationHost {
 public:
  RpcServer();
  RpcServer(const RpcServer&) = delete;
  RpcServer& operator=(const RpcServer&) = delete;
  ~RpcServer() override;

  // Only "ncalrpc". Creates the RPC directory if needed and binds the endpoint's socket; a
  // socket file left by a dead server is replaced, one that a server listens on is not
  // (kDuplicateEndpoint). One endpoint per server object.
  Status UseProtseqEp(std::string_view protseq, unsigned max_calls, std::string_view endpoint);
  // kInvalidArgument for a null interface or one whose syntax is registered already.
  Status RegisterInterface(std::shared_ptr<RpcInterface> interface);
  // One interface (by its syntax), or every interface for null. Calls in progress are not
  // waited for; new binds and calls for the interface are refused from now on.
  Status UnregisterInterface(const SyntaxId* syntax);
  // Blocks until StopListening. kNoProtseqs without an endpoint, kAlreadyListening when
  // another thread listens.
  Status Listen(unsigned min_threads, unsigned max_calls);
  // kNotListening when no Listen runs (a later attempt may succeed).
  Status StopListening();

  // Takes effect for connections accepted from now on.
  void SetMaxConnections(size_t count) { max_connections_.store(count > 0 ? count : 1); }

  // Diagnostics: call slots taken (by calls running a procedure, and kept by the threads
  // that serve a connection's calls in a row), calls waiting for a thread or a slot, open
  // connections, and request bytes in assembly.
  unsigned ActiveCalls() const { return slots_.active(); }
  unsigned WaitingCalls() const { return slots_.waiting() + queued_calls_.load(); }
  size_t ConnectionCount() const;
  size_t AssemblyBytes() const { return assembly_bytes_.load(); }
  const std::string& socket_path() const { return socket_path_; }

  // AssociationHost.
  std::shared_ptr<RpcInterface> FindInterface(const SyntaxId& syntax) const override;
  uint64_t InterfaceGeneration() const override { return interface_generation_.load(); }
  CallSlots& call_slots() override { return slots_; }
  const std::string& endpoint() const override { return endpoint_; }
  uint32_t NewAssocGroupId() override { return next_group_.fetch_add(1) + 0x12340; }
  bool ReserveAssembly(size_t bytes) override;
  void ReleaseAssembly(size_t bytes) override;

 private:
  // The event loop; returns when StopListening was called (or epoll fails).
  void Loop();
  void AcceptReady();
  // Accepts one connection with the reserve descriptor and refuses it.
  void RefuseWithoutDescriptors();
  void WatchListener(bool watch);
  void Register(int fd);
  // The work set in the loop's set while no pool thread waits on it (see the class
  // comment); serves what it reports then.
  void WatchWork();
  void ServeWork();
  // A pool thread's idle time: waits on the work set and serves what it hands over until
  // a task is posted or the pool stops (true), or until it cannot wait (false).
  bool Follow();
  // Signals the idle pool threads that a task waits (or takes the signal back).
  void SignalTasks(bool on);
  // Tells the loop that no pool thread waits on the work set any more.
  void Poke();
  // The owner's turn after epoll reported the connection. A pool thread (keeper: its kept
  // call slot) runs the calls it completes on the spot; the loop (no keeper) posts them to
  // the pool.
  void Serve(Connection* connection, uint8_t* scratch, size_t capacity, CallSlots::Keeper* keeper);
  // Arms the connection in epoll for input or output (it leaves its owner's hands); false
  // when epoll refused it.
  bool Arm(Connection* connection, bool output);
  // Takes the connection out of the work set while its owner waits on the socket itself:
  // in the set, every wake-up of the socket (data in, room to write) would also run the
  // set's callback, under a lock that all connections share. Arm puts it back.
  void LeaveWorkSet(Connection* connection);
  // Arms the connection when *next is a wait, under the owner's turn; false otherwise, and
  // *next turns kClose when the connection could not be armed.
  bool Rearm(Connection* connection, Next* next);
  // Acts on a next that is not a wait (a call to run, or the end), after the owner's turn.
  // on_pool: the owner is a pool thread.
  void Continue(Connection* connection, Next next, bool on_pool);
  void RunCall(Connection* connection);
  // Runs the connection's handles down and forgets it (closing its socket).
  void Retire(Connection* connection);
  void Forget(Connection* connection);
  // After the loop: shuts every connection down, lets calls finish, runs handles down.
  void EndConnections();
  void CloseEndpoint();

  mutable std::mutex mutex_;  // guards interfaces_ and the listening state
  std::vector<std::shared_ptr<RpcInterface>> interfaces_;
  std::atomic<uint64_t> interface_generation_{1};  // moved on under mutex_
  bool listening_ = false;
  bool stop_requested_ = false;

  mutable std::mutex connections_mutex_;  // guards connections_
  std::list<std::unique_ptr<Connection>> connections_;
  std::atomic<size_t> max_connections_{kDefaultMaxConnections};
  std::atomic<size_t> assembly_bytes_{0};
  std::atomic<unsigned> queued_calls_{0};
  std::atomic<bool> stopping_{false};

  // The loop's own state, touched by Listen's thread only (the descriptors are used by
  // pool threads while the loop runs).
  int epoll_fd_ = -1;  // the loop's set: the listener, wake_fds_[0], poke_fd_, work_fd_
  int work_fd_ = -1;   // the work set: the connections and task_fd_
  int task_fd_ = -1;   // an eventfd: readable while a task waits for an idle pool thread
  int poke_fd_ = -1;   // an eventfd: the last pool thread waiting on the work set left it
  bool work_watched_ = false;
  std::atomic<unsigned> followers_{0};  // pool threads waiting on the work set
  int reserve_fd_ = -1;
  bool listener_watched_ = false;
  std::vector<uint8_t> scratch_;

  std::string endpoint_;
  std::string socket_path_;
  ino_t socket_inode_ = 0;
  int listen_fd_ = -1;
  int wake_fds_[2] = {-1, -1};  // StopListening writes to [1]; Listen polls [0]
  CallSlots slots_{kDefaultMaxCalls};
  // One thread beyond the calls: while max_calls calls run their procedures, one more
  // waits on the work set, so the loop need not step in.
  CallPool pool_{kDefaultMaxCalls + 1};
  std::atomic<uint32_t> next_group_{1};
};

}  // namespace rpc
