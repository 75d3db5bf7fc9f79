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
// Each accepted connection is served by a thread of its own; at most max_calls calls run
// their procedures at once server-wide and further calls wait for a slot. Peers of another
// user id than ours (root excepted) are refused at accept time.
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
#include <thread>
#include <vector>

#include "rpc/association.h"
#include "rpc/call_slots.h"
#include "rpc/interface.h"
#include "rpc/status.h"

namespace rpc {

constexpr unsigned kDefaultMaxCalls = 20;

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

  // Diagnostics: calls running a procedure, and calls waiting for a slot.
  unsigned ActiveCalls() const { return slots_.active(); }
  unsigned WaitingCalls() const { return slots_.waiting(); }
  const std::string& socket_path() const { return socket_path_; }

  // AssociationHost.
  std::shared_ptr<RpcInterface> FindInterface(const SyntaxId& syntax) const override;
  CallSlots& call_slots() override { return slots_; }
  const std::string& endpoint() const override { return endpoint_; }
  uint32_t NewAssocGroupId() override { return next_group_.fetch_add(1) + 0x12340; }

 private:
  struct Connection {
    std::unique_ptr<Association> association;
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void Accept();
  void ReapConnections(bool all);
  void CloseEndpoint();

  mutable std::mutex mutex_;  // guards interfaces_, connections_ and the listening state
  std::vector<std::shared_ptr<RpcInterface>> interfaces_;
  std::list<std::unique_ptr<Connection>> connections_;
  bool listening_ = false;
  bool stop_requested_ = false;

  std::string endpoint_;
  std::string socket_path_;
  ino_t socket_inode_ = 0;
  int listen_fd_ = -1;
  int wake_fds_[2] = {-1, -1};  // StopListening writes to [1]; Listen polls [0]
  CallSlots slots_{kDefaultMaxCalls};
  std::atomic<uint32_t> next_group_{1};
};

}  // namespace rpc
