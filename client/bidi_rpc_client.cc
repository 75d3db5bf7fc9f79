/*
 * Turns each BiDiRpc procedure into one call on the connection that the client owns: the arguments
 * are packed as NDR, sent under the procedure's operation number, and the reply is unpacked field
 * by field. Replies holding just a 32-bit answer go through CallForLong, those with an array
 * before the answer through CallForArray; BiDiOpen, BiDiClose and BiDiGetStatus decode their own.
 * A failed Call is returned unchanged before the reply is looked at, while a reply that cannot be
 * decoded becomes rpc::kFaultNdr. The session handle stays with the caller, who gets it from
 * BiDiOpen and passes it to the other procedures.
 */
#include "client/bidi_rpc_client.h"

#include "rpc/ndr.h"
#include "service/bidi_rpc_interface_def.h"

namespace bidi_rpc {
namespace {

using rpc::NdrReader;
using rpc::NdrWriter;

// The text up to its first NUL: what a C caller's string would hold.
std::u16string_view CString(std::u16string_view text) {
  // Without a NUL, find gives npos and substr keeps the whole text; u"ab\0cd" held as five units
  // becomes u"ab". The result is a view into the caller's text, not a copy.
  return text.substr(0, text.find(u'\0'));
}

}  // namespace

rpc::Status BiDiRpcClient::Connect(const std::string& endpoint, const rpc::ClientOptions& options,
                                   std::unique_ptr<BiDiRpcClient>* client) {
  std::unique_ptr<rpc::RpcClient> connection;
  rpc::Status status = rpc::RpcClient::Connect(endpoint, BiDiRpcSyntax(), options, &connection);
  // Only a refusal of the interface leads to the second attempt; another failure, such as an
  // endpoint that cannot be reached, is returned at once. The second status replaces the first.
  if (status == rpc::kUnknownInterface) {
    status = rpc::RpcClient::Connect(endpoint, BiDiRpcSyntaxV10(), options, &connection);
  }
  if (status == rpc::kOk) *client = std::make_unique<BiDiRpcClient>(std::move(connection));
  return status;
}

rpc::Status BiDiRpcClient::BiDiOpen(std::u16string_view ppd_path, std::u16string_view address,
                                    std::u16string_view printer_name, rpc::ContextHandle* session) {
  std::vector<uint8_t> out;
  const rpc::Status status = connection_->Call(kOpBiDiOpen, rpc::EncodeNdr([&](NdrWriter& w) {
    w.String(CString(ppd_path));
    w.String(CString(address));
    w.String(CString(printer_name));
  }), &out);
  if (status != rpc::kOk) return status;
  NdrReader r(out.data(), out.size());
  // A null handle decodes like any other, so kOk alone does not prove that a session was opened:
  // callers must test the handle too.
  return r.ContextHandle(session) ? rpc::kOk : rpc::kFaultNdr;
}

// The handle goes both ways: it is sent as it stands, then overwritten from the reply. When the
// call itself fails it keeps its value.
rpc::Status BiDiRpcClient::BiDiClose(rpc::ContextHandle* session) {
  std::vector<uint8_t> out;
  const rpc::Status status = connection_->Call(
      kOpBiDiClose, rpc::EncodeNdr([&](NdrWriter& w) { w.ContextHandle(*session); }), &out);
  if (status != rpc::kOk) return status;
  NdrReader r(out.data(), out.size());
  return r.ContextHandle(session) ? rpc::kOk : rpc::kFaultNdr;
}

rpc::Status BiDiRpcClient::BiDiRequest(const rpc::ContextHandle& session, int32_t mask) {
  std::vector<uint8_t> out;
  // The reply is not decoded, as the procedure has no answer of its own; the status tells only
  // whether the call went through.
  return connection_->Call(kOpBiDiRequest, rpc::EncodeNdr([&](NdrWriter& w) {
    w.ContextHandle(session);
    w.I32(mask);
  }), &out);
}

rpc::Status BiDiRpcClient::BiDiGetData(const rpc::ContextHandle& session, int32_t what,
                                       int32_t* result, std::vector<char16_t>* data) {
  return CallForArray(kOpBiDiGetData, rpc::EncodeNdr([&](NdrWriter& w) {
    w.ContextHandle(session);
    w.I32(what);
  }), result, data);
}

rpc::Status BiDiRpcClient::BiDiIsConnected(const rpc::ContextHandle& session, int32_t* result) {
  return CallForLong(kOpBiDiIsConnected,
                     rpc::EncodeNdr([&](NdrWriter& w) { w.ContextHandle(session); }), result);
}

rpc::Status BiDiRpcClient::BiDiIsConnectedTo(const rpc::ContextHandle& session,
                                             std::u16string_view address, int32_t* result) {
  return CallForLong(kOpBiDiIsConnectedTo, rpc::EncodeNdr([&](NdrWriter& w) {
    w.ContextHandle(session);
    w.String(CString(address));
  }), result);
}

rpc::Status BiDiRpcClient::BiDiStartDiscover(const rpc::ContextHandle& session,
                                             std::u16string_view first, std::u16string_view second,
                                             int32_t value, int32_t* result) {
  return CallForLong(kOpBiDiStartDiscover, rpc::EncodeNdr([&](NdrWriter& w) {
    w.ContextHandle(session);
    w.String(CString(first));
    w.String(CString(second));
    w.I32(value);
  }), result);
}

rpc::Status BiDiRpcClient::BiDiDiscover(const rpc::ContextHandle& session,
                                        std::u16string_view first, std::u16string_view second,
                                        int32_t value, int32_t* result,
                                        std::vector<char16_t>* data) {
  return CallForArray(kOpBiDiDiscover, rpc::EncodeNdr([&](NdrWriter& w) {
    w.ContextHandle(session);
    w.String(CString(first));
    w.String(CString(second));
    w.I32(value);
  }), result, data);
}

rpc::Status BiDiRpcClient::BiDiStartGetPPD(const rpc::ContextHandle& session,
                                           std::u16string_view path, int32_t* result) {
  return CallForLong(kOpBiDiStartGetPPD, rpc::EncodeNdr([&](NdrWriter& w) {
    w.ContextHandle(session);
    w.String(CString(path));
  }), result);
}

rpc::Status BiDiRpcClient::BiDiGetPPD(const rpc::ContextHandle& session, std::u16string_view path,
                                      int32_t* result) {
  return CallForLong(kOpBiDiGetPPD, rpc::EncodeNdr([&](NdrWriter& w) {
    w.ContextHandle(session);
    w.String(CString(path));
  }), result);
}

rpc::Status BiDiRpcClient::BiDiGetStatus(const rpc::ContextHandle& session, int32_t mask,
                                         BiDiRequestStatus* status, int32_t* result) {
  std::vector<uint8_t> out;
  const rpc::Status call = connection_->Call(kOpBiDiGetStatus, rpc::EncodeNdr([&](NdrWriter& w) {
    w.ContextHandle(session);
    w.I32(mask);
  }), &out);
  if (call != rpc::kOk) return call;
  NdrReader r(out.data(), out.size());
  // Decoded into a local first, so a reply that ends early leaves the caller's *status untouched
  // instead of half filled.
  BiDiRequestStatus read;
  if (!r.I32(&read.done) || !r.I32(&read.failed) || !r.I32(&read.notConnected) ||
      !r.I32(&read.notRun) || !r.I32(result)) {
    return rpc::kFaultNdr;
  }
  *status = read;
  return rpc::kOk;
}

rpc::Status BiDiRpcClient::CallForLong(uint16_t opnum, const std::vector<uint8_t>& in,
                                       int32_t* result) {
  std::vector<uint8_t> out;
  const rpc::Status status = connection_->Call(opnum, in, &out);
  if (status != rpc::kOk) return status;
  NdrReader r(out.data(), out.size());
  return r.I32(result) ? rpc::kOk : rpc::kFaultNdr;
}

rpc::Status BiDiRpcClient::CallForArray(uint16_t opnum, const std::vector<uint8_t>& in,
                                        int32_t* result, std::vector<char16_t>* data) {
  std::vector<uint8_t> out;
  const rpc::Status status = connection_->Call(opnum, in, &out);
  if (status != rpc::kOk) return status;
  NdrReader r(out.data(), out.size());
  uint32_t count;
  bool present;
  // The reply holds the count, a pointer marker, the array if the marker says so, and last the
  // answer; reading them in another order would misread all that follows.
  if (!r.U32(&count) || !r.UniquePointer(&present)) return rpc::kFaultNdr;
  data->clear();
  // The array's conformance must equal the count it is sized by.
  if (present) {
    // With a count of 5, an array of 4 units is refused. A count of 5 without an array is refused
    // below, while 0 without one is valid and leaves data empty.
    if (!r.ConformantUnits(count, data) || data->size() != count) return rpc::kFaultNdr;
  } else if (count != 0) {
    return rpc::kFaultNdr;
  }
  return r.I32(result) ? rpc::kOk : rpc::kFaultNdr;
}

}  // namespace bidi_rpc
