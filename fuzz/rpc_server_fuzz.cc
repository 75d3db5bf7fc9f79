// Arbitrary bytes against the RPC server's decoding, in two modes picked by the first byte:
//   even: the rest is the byte stream a client sends on one connection, served by an
//         association to its end (bind, alter-context, fragments, requests for the BiDiRpc
//         stubs), with the answers drained;
//   odd:  the rest is the stub data of one BiDiRpc call (the opnum is the first byte / 2,
//         modulo the operation count); when the stub begins with a context handle, that
//         handle is replaced by a live one, so that decoding goes past the handle check.
// Nothing may crash, read outside its input or leak; every session opened is closed again
// (by the stub or by the association's rundown).
#include <sys/socket.h>
#include <unistd.h>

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
  rpc::CallSlots& call_slots() override { return slots_; }
  const std::string& endpoint() const override { return endpoint_; }
  uint32_t NewAssocGroupId() override { return 1; }

 private:
  std::shared_ptr<rpc::RpcInterface> interface_;
  rpc::CallSlots slots_{20};
  std::string endpoint_ = "fuzz";
};

void Check(bool condition) {
  if (!condition) std::abort();
}

void ServeStream(const std::shared_ptr<rpc::RpcInterface>& stub, const uint8_t* data, size_t size) {
  int fds[2];
  Check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
  // The answers stay in the peer's receive buffer; give it room for every one of them.
  const int room = 4 << 20;
  setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  Check(send(fds[0], data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size) || size == 0);
  shutdown(fds[0], SHUT_WR);
  Host host(stub);
  {
    rpc::Association association(host, fds[1]);  // owns fds[1] from here
    association.Serve();
  }
  close(fds[0]);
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
