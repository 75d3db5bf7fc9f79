// One client connection of the server: the association's presentation contexts, its
// context handles and the PDU loop that serves it. The connection's thread runs Serve()
// until the peer closes the connection, the stream falls out of frame or the server shuts
// the socket down; then every live context handle of the association is run down.
//
// Calls on one connection are served one after another (no concurrent multiplexing is
// negotiated), each holding one of the server's call slots while its procedure runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rpc/call_slots.h"
#include "rpc/context_table.h"
#include "rpc/interface.h"
#include "rpc/pdu.h"

namespace rpc {

// What an association needs from its server.
class AssociationHost {
 public:
  virtual ~AssociationHost() = default;
  // The registered interface that serves syntax (major equal, minor not above), or null.
  virtual std::shared_ptr<RpcInterface> FindInterface(const SyntaxId& syntax) const = 0;
  virtual CallSlots& call_slots() = 0;
  virtual const std::string& endpoint() const = 0;
  virtual uint32_t NewAssocGroupId() = 0;
};

// Limits of the server side.
constexpr uint16_t kServerMaxFragment = 5840;
constexpr size_t kMaxRequestStub = 16 * 1024 * 1024;

class Association {
 public:
  // fd is a connected socket that the association owns from now on.
  Association(AssociationHost& host, int fd) : host_(host), fd_(fd) {}
  Association(const Association&) = delete;
  Association& operator=(const Association&) = delete;
  ~Association();

  void Serve();

  // From another thread: sends a shutdown PDU unless a message is being written, and shuts
  // the socket down, so that Serve() ends once its current call (if any) is done.
  void Shutdown();

 private:
  // Each returns false when the connection must be closed.
  bool OnPdu(const PduHeader& header, const std::vector<uint8_t>& fragment);
  bool OnBind(const PduHeader& header, const std::vector<uint8_t>& fragment);
  bool OnRequest(const PduHeader& header, const std::vector<uint8_t>& fragment);
  void Negotiate(const std::vector<ContextElement>& contexts, std::vector<ContextResult>* results);
  void Execute();
  void SendFault(uint32_t call_id, uint16_t context_id, Status status, bool did_not_execute);
  void SendResponse(uint32_t call_id, uint16_t context_id, const std::vector<uint8_t>& stub);
  bool Send(const std::vector<uint8_t>& pdu);

  AssociationHost& host_;
  const int fd_;
  std::mutex write_mutex_;  // one whole message at a time on the socket
  std::atomic<bool> shut_down_{false};

  bool bound_ = false;
  uint16_t max_xmit_ = kMinFragmentSize;
  uint16_t max_recv_ = kMinFragmentSize;
  uint32_t assoc_group_id_ = 0;
  std::map<uint16_t, SyntaxId> contexts_;  // accepted presentation contexts

  // The request being reassembled from its fragments.
  struct PendingCall {
    bool active = false;
    bool discarding = false;  // answered with a fault already; drop fragments to the last
    uint32_t call_id = 0;
    uint16_t context_id = 0;
    uint16_t opnum = 0;
    std::vector<uint8_t> stub;
  } call_;

  ContextTable handles_;
};

}  // namespace rpc
