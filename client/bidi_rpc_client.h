// Typed client calls of the BiDiRpc interface over one runtime connection: one method per
// procedure, marshalling the arguments and unmarshalling the results. Each returns the
// RPC status of the call (rpc::kOk, a fault status such as rpc::kFaultContextMismatch, or
// a local error); the procedure's own result comes back through the out-parameters, which
// are set only on rpc::kOk.
//
//   std::unique_ptr<bidi_rpc::BiDiRpcClient> client;
//   if (bidi_rpc::BiDiRpcClient::Connect(endpoint, {}, &client) == rpc::kOk) {
//     rpc::ContextHandle session;
//     client->BiDiOpen(u"/path/x.ppd", u"10.0.0.1", u"print", &session);
//     ...
//     client->BiDiClose(&session);
//   }
//
// Strings are sent up to their first NUL. Arrays come back with as many elements as the
// server's count (data empty when the server sent none).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rpc/client.h"
#include "rpc/context_handle.h"
#include "rpc/ndr.h"
#include "service/bidi_rpc_procedures.h"
#include "support/function_ref.h"

namespace bidi_rpc {

class BiDiRpcClient {
 public:
  // Connects to endpoint in the RPC directory and binds to the interface at version 1.1,
  // or at 1.0 when the server refuses 1.1 (a server that predates BiDiGetStatus).
  static rpc::Status Connect(const std::string& endpoint, const rpc::ClientOptions& options,
                             std::unique_ptr<BiDiRpcClient>* client);
  explicit BiDiRpcClient(std::unique_ptr<rpc::RpcClient> connection)
      : connection_(std::move(connection)) {}

  // session is the null handle when the server could not open one.
  rpc::Status BiDiOpen(std::u16string_view ppd_path, std::u16string_view address,
                       std::u16string_view printer_name, rpc::ContextHandle* session);
  // On kOk session comes back null.
  rpc::Status BiDiClose(rpc::ContextHandle* session);
  rpc::Status BiDiRequest(const rpc::ContextHandle& session, int32_t mask);
  rpc::Status BiDiGetData(const rpc::ContextHandle& session, int32_t what, int32_t* result,
                          std::vector<char16_t>* data);
  rpc::Status BiDiIsConnected(const rpc::ContextHandle& session, int32_t* result);
  rpc::Status BiDiIsConnectedTo(const rpc::ContextHandle& session, std::u16string_view address,
                                int32_t* result);
  rpc::Status BiDiStartDiscover(const rpc::ContextHandle& session, std::u16string_view first,
                                std::u16string_view second, int32_t value, int32_t* result);
  rpc::Status BiDiDiscover(const rpc::ContextHandle& session, std::u16string_view first,
                           std::u16string_view second, int32_t value, int32_t* result,
                           std::vector<char16_t>* data);
  rpc::Status BiDiStartGetPPD(const rpc::ContextHandle& session, std::u16string_view path,
                              int32_t* result);
  rpc::Status BiDiGetPPD(const rpc::ContextHandle& session, std::u16string_view path,
                         int32_t* result);
  // Operation 10 (version 1.1). A 1.0 server answers with the fault
  // rpc::kFaultOpRangeError: the status is unknown there.
  rpc::Status BiDiGetStatus(const rpc::ContextHandle& session, int32_t mask,
                            BiDiRequestStatus* status, int32_t* result);

 private:
  // Writes a request's stub data (called twice: to measure, then to fill).
  using NdrEncoder = support::FunctionRef<void(rpc::NdrWriter&)>;
  // Reads a response's stub data; false when it does not decode (kFaultNdr).
  using NdrDecoder = support::FunctionRef<bool(rpc::NdrReader&)>;

  rpc::Status Call(uint16_t opnum, NdrEncoder encode, NdrDecoder decode);
  rpc::Status CallForLong(uint16_t opnum, NdrEncoder encode, int32_t* result);
  rpc::Status CallForArray(uint16_t opnum, NdrEncoder encode, int32_t* result,
                           std::vector<char16_t>* data);

  std::unique_ptr<rpc::RpcClient> connection_;
};

}  // namespace bidi_rpc
