/*
 * Turns typed calls into NDR request bytes and turns the response bytes back into typed results,
 * all over one RPC connection. Each procedure supplies an encoder that writes its arguments in
 * wire order, and hands it to Call directly or through CallForLong or CallForArray, which add the
 * decoder for the two common response shapes. The session state travels as a context handle
 * argument, so the object itself holds only the connection. The returned status and the
 * procedure's own result are separate: a call can be kOk and still carry the result 0.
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
  // Without a NUL, find gives npos and substr keeps the whole text. With one, u"ab\0cd" (5 units)
  // becomes u"ab", and a text that starts with NUL becomes empty. The view still points into the
  // caller's text.
  return text.substr(0, text.find(u'\0'));
}

}  // namespace

rpc::Status BiDiRpcClient::Connect(const std::string& endpoint, const rpc::ClientOptions& options,
                                   std::unique_ptr<BiDiRpcClient>* client) {
  std::unique_ptr<rpc::RpcClient> connection;
  rpc::Status status = rpc::RpcClient::Connect(endpoint, BiDiRpcSyntax(), options, &connection);
  // Only a refused interface is tried again with the older syntax; any other failure goes straight
  // back to the caller.
  if (status == rpc::kUnknownInterface) {
    status = rpc::RpcClient::Connect(endpoint, BiDiRpcSyntaxV10(), options, &connection);
  }
  // On failure *client keeps whatever it held before.
  if (status == rpc::kOk) *client = std::make_unique<BiDiRpcClient>(std::move(connection));
  return status;
}

rpc::Status BiDiRpcClient::BiDiOpen(std::u16string_view ppd_path, std::u16string_view address,
                                    std::u16string_view printer_name, rpc::ContextHandle* session) {
  return Call(
      kOpBiDiOpen,
      [&](NdrWriter& w) {
        w.String(CString(ppd_path));
        w.String(CString(address));
        w.String(CString(printer_name));
      },
      [&](NdrReader& r) { return r.ContextHandle(session); });
}

rpc::Status BiDiRpcClient::BiDiClose(rpc::ContextHandle* session) {
  // The handle goes both ways: the encoder sends its present value and the decoder then overwrites
  // the same variable with the one in the answer.
  return Call(
      kOpBiDiClose, [&](NdrWriter& w) { w.ContextHandle(*session); },
      [&](NdrReader& r) { return r.ContextHandle(session); });
}

rpc::Status BiDiRpcClient::BiDiRequest(const rpc::ContextHandle& session, int32_t mask) {
  return Call(
      kOpBiDiRequest,
      [&](NdrWriter& w) {
        w.ContextHandle(session);
        w.I32(mask);
      },
      [](NdrReader&) { return true; });
}

rpc::Status BiDiRpcClient::BiDiGetData(const rpc::ContextHandle& session, int32_t what,
                                       int32_t* result, std::vector<char16_t>* data) {
  return CallForArray(kOpBiDiGetData, [&](NdrWriter& w) {
    w.ContextHandle(session);
    w.I32(what);
  }, result, data);
}

rpc::Status BiDiRpcClient::BiDiIsConnected(const rpc::ContextHandle& session, int32_t* result) {
  return CallForLong(kOpBiDiIsConnected,
                     [&](NdrWriter& w) { w.ContextHandle(session); }, result);
}

rpc::Status BiDiRpcClient::BiDiIsConnectedTo(const rpc::ContextHandle& session,
                                             std::u16string_view address, int32_t* result) {
  return CallForLong(kOpBiDiIsConnectedTo, [&](NdrWriter& w) {
    w.ContextHandle(session);
    w.String(CString(address));
  }, result);
}

rpc::Status BiDiRpcClient::BiDiStartDiscover(const rpc::ContextHandle& session,
                                             std::u16string_view first, std::u16string_view second,
                                             int32_t value, int32_t* result) {
  return CallForLong(kOpBiDiStartDiscover, [&](NdrWriter& w) {
    w.ContextHandle(session);
    w.String(CString(first));
    w.String(CString(second));
    w.I32(value);
  }, result);
}

rpc::Status BiDiRpcClient::BiDiDiscover(const rpc::ContextHandle& session,
                                        std::u16string_view first, std::u16string_view second,
                                        int32_t value, int32_t* result,
                                        std::vector<char16_t>* data) {
  return CallForArray(kOpBiDiDiscover, [&](NdrWriter& w) {
    w.ContextHandle(session);
    w.String(CString(first));
    w.String(CString(second));
    w.I32(value);
  }, result, data);
}

rpc::Status BiDiRpcClient::BiDiStartGetPPD(const rpc::ContextHandle& session,
                                           std::u16string_view path, int32_t* result) {
  return CallForLong(kOpBiDiStartGetPPD, [&](NdrWriter& w) {
    w.ContextHandle(session);
    w.String(CString(path));
  }, result);
}

rpc::Status BiDiRpcClient::BiDiGetPPD(const rpc::ContextHandle& session, std::u16string_view path,
                                      int32_t* result) {
  return CallForLong(kOpBiDiGetPPD, [&](NdrWriter& w) {
    w.ContextHandle(session);
    w.String(CString(path));
  }, result);
}

rpc::Status BiDiRpcClient::BiDiGetStatus(const rpc::ContextHandle& session, int32_t mask,
                                         BiDiRequestStatus* status, int32_t* result) {
  // The five values are read into locals first, so an answer that ends early, say after notRun,
  // gives kFaultNdr and leaves both *status and *result as they were. The read order is the wire
  // order and must not change.
  BiDiRequestStatus read;
  int32_t read_result = 0;
  const rpc::Status call = Call(
      kOpBiDiGetStatus,
      [&](NdrWriter& w) {
        w.ContextHandle(session);
        w.I32(mask);
      },
      [&](NdrReader& r) {
        return r.I32(&read.done) && r.I32(&read.failed) && r.I32(&read.notConnected) &&
               r.I32(&read.notRun) && r.I32(&read_result);
      });
  if (call != rpc::kOk) return call;
  *status = read;
  *result = read_result;
  return rpc::kOk;
}

// Wraps the connection's raw byte buffers in NDR readers and writers. Since encode runs once to
// measure and once to fill, an encoder must write the same bytes both times and change nothing it
// captures.
rpc::Status BiDiRpcClient::Call(uint16_t opnum, NdrEncoder encode, NdrDecoder decode) {
  return connection_->Call(
      opnum,
      [&](support::ByteWriter& out) {
        NdrWriter w(out);
        encode(w);
      },
      [&](support::ByteReader in) {
        NdrReader r(in.data(), in.size());
        return decode(r) ? rpc::kOk : rpc::kFaultNdr;
      });
}

// For answers that consist of one 32-bit value; *result is assigned only once the whole call has
// succeeded.
rpc::Status BiDiRpcClient::CallForLong(uint16_t opnum, NdrEncoder encode, int32_t* result) {
  int32_t read = 0;
  const rpc::Status status = Call(opnum, encode, [&](NdrReader& r) { return r.I32(&read); });
  if (status == rpc::kOk) *result = read;
  return status;
}

// The answer is laid out as count, pointer, array if the pointer is not null, then the result.
// Count 3 needs an array of exactly 3 units; count 3 with a null pointer is rejected as kFaultNdr,
// while count 0 with a null pointer is a valid empty answer.
rpc::Status BiDiRpcClient::CallForArray(uint16_t opnum, NdrEncoder encode, int32_t* result,
                                        std::vector<char16_t>* data) {
  return Call(opnum, encode, [&](NdrReader& r) {
    uint32_t count;
    bool present;
    if (!r.U32(&count) || !r.UniquePointer(&present)) return false;
    // Drops what a reused vector still holds, since nothing else empties it when the array is
    // absent.
    data->clear();
    // The array's conformance must equal the count it is sized by.
    if (present) {
      if (!r.ConformantUnits(count, data) || data->size() != count) return false;
    } else if (count != 0) {
      return false;
    }
    // The result lies behind the array, so it can be read only after the array has been consumed.
    return r.I32(result);
  });
}

}  // namespace bidi_rpc
