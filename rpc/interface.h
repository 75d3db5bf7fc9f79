// What the runtime needs from an interface's server stubs: its identity, the number of
// operations, a dispatch routine that decodes the request's stub data, runs the procedure
// and encodes the response, and the rundown of the objects behind its context handles.
//
// A call reaches its stub through CallContext, which also gives it the context handles of
// the call's association: a stub turns a new object into a wire handle with NewHandle,
// finds the object of an [in] handle with FindHandle (holding the handle's lock while it
// runs the procedure, so calls on one handle are served one at a time) and drops a handle
// with CloseHandle.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "rpc/context_table.h"
#include "rpc/status.h"
#include "rpc/uuid.h"
#include "support/byte_reader.h"

namespace rpc {

class RpcInterface;

class CallContext {
 public:
  // interface: held by the caller for the call's life.
  CallContext(ContextTable& handles, const std::shared_ptr<RpcInterface>& interface)
      : handles_(handles), interface_(interface) {}
  CallContext(const CallContext&) = delete;
  CallContext& operator=(const CallContext&) = delete;

  // A new handle for object; the null handle for a null object.
  ContextHandle NewHandle(void* object) {
    return object ? handles_.Add(object, interface_) : ContextHandle{};
  }
  // The entry of a live handle of this association and interface, or null (unknown,
  // null, closed, foreign: the caller answers with a context-mismatch fault).
  std::shared_ptr<ContextEntry> FindHandle(const ContextHandle& handle) {
    return handles_.Find(handle, interface_.get());
  }
  // Removes the handle from the association; its entry must be held locked by the caller.
  void CloseHandle(const ContextHandle& handle, ContextEntry& entry) {
    handles_.Remove(handle, entry);
  }

 private:
  ContextTable& handles_;
  const std::shared_ptr<RpcInterface>& interface_;
};

class RpcInterface {
 public:
  virtual ~RpcInterface() = default;

  virtual const SyntaxId& syntax() const = 0;
  virtual uint16_t operation_count() const = 0;

  // Serves operation opnum (below operation_count()). Returns kOk with the response's stub
  // data appended to out, or the fault status to send instead (kFaultNdr for stub data that
  // does not decode, kFaultContextMismatch for a handle that FindHandle does not know).
  // out may already hold bytes of the runtime's (the room for the PDU header, so that the
  // response is sent from where it was written): they must be left as they are.
  virtual Status Dispatch(CallContext& call, uint16_t opnum, support::ByteReader in,
                          std::vector<uint8_t>* out) = 0;

  // The client of a live handle is gone: release the object as closing it would.
  virtual void Rundown(void* object) = 0;
};

}  // namespace rpc
