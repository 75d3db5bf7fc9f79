// Arbitrary bytes against the RPC server's decoding, in two modes picked by the first byte:
//   even: the rest is the byte stream a client sends on one connection, cut into fragments
//         as the server's connections do and handed to an association to its end (bind,
//         alter-context, fragments, requests for the BiDiRpc stubs), the answers dropped;
//   odd:  the rest is the stub data of one BiDiRpc call (the opnum is the first byte / 2,
//         modulo the operation count); when the stub begins with a context handle, that
//         handle is replaced by a live one, so that decoding goes past the handle check.
// Nothing may crash, read outside its input or leak; every session opened is closed again
// (by the stub or by the association's rundown).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rpc/association.h"
#include "rpc/interface.h"
#include "service/bidi_rpc_interface_def.h"
#include "service/bidi_rpc_server_stub.h"
#include "tests/rpc/fake_procedures.h"

namespace {

class Host : public rpc::AssociationHost {
 public:
  explicit Host(std::shared_ptr<rpc::RpcInterface> interface) : interface_(std::move(interface)) {}
  std::shared_ptr<rpc::RpcInterface> FindInterface(const rpc::SyntaxId& syntax) const override {
    return syntax.uuid == interface_->syntax().uuid ? interface_ : nullptr;
  }
  uint64_t InterfaceGeneration() const override { return 1; }
  rpc::CallSlots& call_slots() override { return slots_; }
  const std::string& endpoint() const override { return endpoint_; }
  uint32_t NewAssocGroupId() override { return 1; }
  // The service-wide budget, as the server keeps it; it must be whole again at the end.
  bool ReserveAssembly(size_t bytes) override {
    if (bytes > kBudget - reserved_) return false;
    reserved_ += bytes;
    return true;
  }
  void ReleaseAssembly(size_t bytes) override {
    Check(bytes <= reserved_);
    reserved_ -= bytes;
  }
  size_t reserved() const { return reserved_; }

 private:
  static constexpr size_t kBudget = 8u << 20;
  static void Check(bool condition) {
    if (!condition) std::abort();
  }
  std::shared_ptr<rpc::RpcInterface> interface_;
  rpc::CallSlots slots_{20};
  std::string endpoint_ = "fuzz";
  size_t reserved_ = 0;
};

// Answers go nowhere: only the decoding of what comes in is under test.
class DroppedOutput : public rpc::PduOutput {
 public:
  bool Send(const uint8_t*, size_t) override { return true; }
};

void Check(bool condition) {
  if (!condition) std::abort();
}

void ServeStream(const std::shared_ptr<rpc::RpcInterface>& stub, const uint8_t* data, size_t size) {
  Host host(stub);
  DroppedOutput output;
  {
    rpc::Association association(host, output);
    size_t at = 0;
    while (size - at >= rpc::kHeaderSize) {
      rpc::PduHeader header;
      if (!rpc::DecodeHeader(data + at, size - at, &header) ||
          header.frag_length < rpc::kHeaderSize || size - at < header.frag_length) {
        break;  // out of frame, or the stream ends inside a fragment
      }
      const rpc::PduAction action = association.OnPdu(header, data + at, header.frag_length);
      at += header.frag_length;
      if (action == rpc::PduAction::kClose) break;
      if (action == rpc::PduAction::kExecute) association.Execute();
    }
    association.RunDown();
  }
  Check(host.reserved() == 0);
}

void DispatchOne(const std::shared_ptr<rpc::RpcInterface>& stub, bidi_rpc_test::FakeProcedures& fake,
                 uint8_t selector, const uint8_t* data, size_t size) {
  rpc::ContextTable table;
  rpc::CallContext call(table, stub);
  const rpc::ContextHandle live = call.NewHandle(fake.BiDiOpen(u"p", u"a", u"n"));
  std::vector<uint8_t> in(data, data + size);
  if (in.size() >= rpc::kContextHandleWireSize) {
    std::memcpy(in.data() + 4, live.uuid.bytes.data(), live.uuid.bytes.size());
  }
  std::vector<uint8_t> out;
  const uint16_t opnum = (selector / 2) % bidi_rpc::kBiDiRpcOperationCount;
  stub->Dispatch(call, opnum, support::ByteReader(in.data(), in.size()), &out);
  table.RunDownAll();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1 << 20)) return 0;
  bidi_rpc_test::FakeProcedures fake;
  auto stub = std::make_shared<bidi_rpc::BiDiRpcServerStub>(fake);
  if (data[0] % 2 == 0) {
    ServeStream(stub, data + 1, size - 1);
  } else {
    DispatchOne(stub, fake, data[0], data + 1, size - 1);
  }
  Check(fake.live() == 0);
  return 0;
}
