// The server stubs of the BiDiRpc interface: each operation's request is decoded with the
// NDR reader, the procedure runs on a BiDiRpcProcedures object, and the response is
// encoded. Register one with the runtime:
//
//   auto stub = std::make_shared<bidi_rpc::BiDiRpcServerStub>(procedures);
//   server.RegisterInterface(stub);
//
// The stub does not own the procedures object, which must outlive the RPC server.
#pragma once

#include "rpc/interface.h"
#include "service/bidi_rpc_procedures.h"

namespace bidi_rpc {

class BiDiRpcServerStub : public rpc::RpcInterface {
 public:
  explicit BiDiRpcServerStub(BiDiRpcProcedures& procedures) : procedures_(procedures) {}

  const rpc::SyntaxId& syntax() const override;
  uint16_t operation_count() const override;
  rpc::Status Dispatch(rpc::CallContext& call, uint16_t opnum, support::ByteReader in,
                       std::vector<uint8_t>* out) override;
  // A vanished client's session is closed exactly as BiDiClose closes it.
  void Rundown(void* object) override { procedures_.BiDiClose(object); }

 private:
  BiDiRpcProcedures& procedures_;
};

}  // namespace bidi_rpc
