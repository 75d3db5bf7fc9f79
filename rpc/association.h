// The protocol state of one client connection: the association's presentation contexts,
// its context handles and the request being reassembled from its fragments. It does no
// reading itself: the connection that owns it hands it whole fragments (OnPdu) and runs
// the call that a last fragment completes (Execute) on a pool thread. Everything it
// answers goes out through its PduOutput, one whole message at a time.
//
// Only one thread works on an association at a time (the connection's owner: the event
// loop or the pool thread running its call), so its state needs no lock of its own.
// Calls on one connection are served one after another (no concurrent multiplexing is
// negotiated), each holding one of the server's call slots while its procedure runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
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
  // A number that changes whenever an interface is registered or unregistered (never 0):
  // what FindInterface answered holds for as long as it stays the same.
  virtual uint64_t InterfaceGeneration() const = 0;
  virtual CallSlots& call_slots() = 0;
  virtual const std::string& endpoint() const = 0;
  virtual uint32_t NewAssocGroupId() = 0;
  // The service-wide budget of request bytes in assembly: Reserve fails (and reserves
  // nothing) when bytes more would pass it.
  virtual bool ReserveAssembly(size_t bytes) = 0;
  virtual void ReleaseAssembly(size_t bytes) = 0;
};

// Where an association's answers go. Send writes one whole message (all its fragments) or
// keeps a copy of what the socket did not take, and never blocks; false when the
// connection is broken.
class PduOutput {
 public:
  virtual ~PduOutput() = default;
  virtual bool Send(const uint8_t* message, size_t size) = 0;
};

// Limits of the server side. A request's stub data is at most kMaxRequestStub bytes: the
// largest request of the interface (three strings of at most 2 * PATH_MAX bytes each) is
// far below it. Past it, or past the host's service-wide budget (which every request's
// buffer beyond its first kUnchargedAssembly bytes is charged to), the call is answered
// with a remote-no-memory fault and its further fragments are dropped.
constexpr uint16_t kServerMaxFragment = 5840;
constexpr size_t kMaxRequestStub = 4 * 1024 * 1024;
// The part of each request's buffer that is not charged to the service-wide budget.
constexpr size_t kUnchargedAssembly = 64 * 1024;
// An association keeps its request and response buffers for the next call up to this
// size each: an ordinary call then allocates nothing, and an idle session holds little.
constexpr size_t kKeptCallBuffer = 256;

// What the connection does after a fragment.
enum class PduAction { kContinue, kExecute, kClose };

class Association {
 public:
  Association(AssociationHost& host, PduOutput& output) : host_(host), out_(output) {}
  Association(const Association&) = delete;
  Association& operator=(const Association&) = delete;
  ~Association();

  // One whole fragment (header included). kExecute: a request is complete, and Execute()
  // must run before the next fragment is handed over.
  PduAction OnPdu(const PduHeader& header, const uint8_t* fragment, size_t size);
  // Runs the completed request and sends its answer; gives back its assembly buffer. The
  // procedure holds a call slot: keeper's, when the calling thread keeps one.
  void Execute(CallSlots::Keeper* keeper = nullptr);
  // Runs down every live context handle (the connection has ended).
  void RunDown() { handles_.RunDownAll(); }
  bool HasHandles() const { return handles_.size() != 0; }

 private:
  // Each returns false when the connection must be closed.
  bool OnBind(const PduHeader& header, support::ByteReader fragment);
  PduAction OnRequest(const PduHeader& header, support::ByteReader fragment);
  // Appends stub bytes to the request in assembly within the limits; false past them.
  bool Append(support::ByteReader stub);
  // Ends the request in assembly, giving back its buffer; discard: drop its later
  // fragments (it has been answered already).
  void EndCall(bool discard, uint32_t call_id);
  void Negotiate(const std::vector<ContextElement>& contexts, std::vector<ContextResult>* results);
  void Run(CallSlots::Keeper* keeper);

  // An accepted presentation context, with the interface that served its syntax when it
  // was last looked up (generation: the host's interface generation then; 0 before the
  // first look), so that a call asks the host again only after an interface came or went.
  struct PresentationContext {
    SyntaxId syntax;
    std::shared_ptr<RpcInterface> interface;
    uint64_t generation = 0;
  };
  // The interface that serves context now, or null.
  const std::shared_ptr<RpcInterface>& InterfaceOf(PresentationContext& context);
  void SendFault(uint32_t call_id, uint16_t context_id, Status status, bool did_not_execute);
  // Sends response_'s stub data (behind the header's room) and empties response_.
  void SendResponse(uint32_t call_id, uint16_t context_id);
  bool Send(const std::vector<uint8_t>& pdu) { return out_.Send(pdu.data(), pdu.size()); }

  AssociationHost& host_;
  PduOutput& out_;

  bool bound_ = false;
  uint16_t max_xmit_ = kMinFragmentSize;
  uint16_t max_recv_ = kMinFragmentSize;
  uint32_t assoc_group_id_ = 0;
  std::map<uint16_t, PresentationContext> contexts_;

  // The request being reassembled from its fragments.
  struct PendingCall {
    bool active = false;
    bool discarding = false;  // answered with a fault already; drop fragments to the last
    uint32_t call_id = 0;
    uint16_t context_id = 0;
    uint16_t opnum = 0;
    std::vector<uint8_t> stub;
    size_t reserved = 0;  // bytes of the host's budget that stub's buffer holds
  } call_;
  // The response being written: the room for a response header, then the stub data.
  std::vector<uint8_t> response_;

  ContextTable handles_;
};

}  // namespace rpc
