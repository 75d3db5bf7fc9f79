#include "service/bidi_rpc_server_stub.h"

#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <utility>

#include "rpc/ndr.h"
#include "service/bidi_rpc_interface_def.h"

namespace bidi_rpc {
namespace {

using rpc::ContextHandle;
using rpc::NdrReader;
using rpc::NdrWriter;

// Appends an [out] count and an [out, size_is(, *count)] unique array, then the result.
void AppendArrayResult(std::vector<uint8_t>* out, int32_t result, const std::vector<char16_t>& data) {
  const bool present = result != 0 && data.size() <= std::numeric_limits<uint32_t>::max();
  const uint32_t count = present ? static_cast<uint32_t>(data.size()) : 0;
  rpc::AppendNdr(out, [&](NdrWriter& w) {
    w.U32(count);
    w.UniquePointer(present);
    if (present) w.ConformantUnits(data.data(), count);
    w.I32(present ? result : 0);
  });
}

void AppendLong(std::vector<uint8_t>* out, int32_t value) {
  rpc::AppendNdr(out, [&](NdrWriter& w) { w.I32(value); });
}

// Reads a [string] whose length (in units, without the NUL) is at most limit. A longer
// one is refused by its actual count before any of its text is copied.
rpc::Status LimitedString(NdrReader& r, uint32_t limit, std::u16string* text) {
  // Works on a copy of the reader, so r still stands at the start of the string when String
  // decodes it in full.
  NdrReader peek = r;
  uint32_t max_count = 0, offset = 0, actual = 0;
  // The actual count includes the NUL, hence the extra one: with a limit of 4095, a count of 4096
  // passes and 4097 is refused. A header too short to read falls through to String, whose failure
  // gives the NDR fault.
  if (peek.U32(&max_count) && peek.U32(&offset) && peek.U32(&actual) && actual > limit + 1) {
    return kFaultInvalidBound;
  }
  return r.String(text) ? rpc::kOk : rpc::kFaultNdr;
}

}  // namespace

const rpc::SyntaxId& BiDiRpcServerStub::syntax() const { return BiDiRpcSyntax(); }

uint16_t BiDiRpcServerStub::operation_count() const { return kBiDiRpcOperationCount; }

rpc::Status BiDiRpcServerStub::Dispatch(rpc::CallContext& call, uint16_t opnum,
                                        support::ByteReader in, std::vector<uint8_t>* out) {
  NdrReader r(in.data(), in.size());

  if (opnum == kOpBiDiOpen) {
    std::u16string ppd_path, address, printer_name;
    for (const auto& [limit, text] : {std::pair{kMaxPathUnits, &ppd_path},
                                      std::pair{kMaxAddressUnits, &address},
                                      std::pair{kMaxPrinterNameUnits, &printer_name}}) {
      const rpc::Status status = LimitedString(r, limit, text);
      if (status != rpc::kOk) return status;
    }
    void* session = procedures_.BiDiOpen(ppd_path.c_str(), address.c_str(), printer_name.c_str());
    const ContextHandle handle = call.NewHandle(session);
    rpc::AppendNdr(out, [&](NdrWriter& w) { w.ContextHandle(handle); });
    return rpc::kOk;
  }

  // Every other operation starts with a session handle that must be live; the calls on
  // one handle run one at a time under its lock.
  ContextHandle handle;
  if (!r.ContextHandle(&handle)) return rpc::kFaultNdr;
  std::shared_ptr<rpc::ContextEntry> entry = call.FindHandle(handle);
  if (!entry) return rpc::kFaultContextMismatch;

  // Decode the rest of the request before taking the handle's lock.
  int32_t number = 0;
  std::u16string first, second;
  bool decoded = true;
  switch (opnum) {
    case kOpBiDiRequest:
    case kOpBiDiGetData:
    case kOpBiDiGetStatus:
      decoded = r.I32(&number);
      break;
    case kOpBiDiIsConnectedTo:
    case kOpBiDiStartGetPPD:
    case kOpBiDiGetPPD:
      decoded = r.String(&first);
      break;
    case kOpBiDiStartDiscover:
    case kOpBiDiDiscover:
      decoded = r.String(&first) && r.String(&second) && r.I32(&number);
      break;
    default:
      break;
  }
  if (!decoded) return rpc::kFaultNdr;

  std::lock_guard serial(entry->serial);
  if (entry->closed) return rpc::kFaultContextMismatch;
  void* session = entry->object;
  std::vector<char16_t> data;
  switch (opnum) {
    case kOpBiDiClose:
      procedures_.BiDiClose(session);
      call.CloseHandle(handle, *entry);
      rpc::AppendNdr(out, [&](NdrWriter& w) { w.ContextHandle(ContextHandle{}); });
      return rpc::kOk;
    case kOpBiDiRequest:
      procedures_.BiDiRequest(session, number);
      return rpc::kOk;
    case kOpBiDiGetData: {
      const int32_t result = procedures_.BiDiGetData(session, number, &data);
      AppendArrayResult(out, result, data);
      return rpc::kOk;
    }
    case kOpBiDiIsConnected:
      AppendLong(out, procedures_.BiDiIsConnected(session));
      return rpc::kOk;
    case kOpBiDiIsConnectedTo:
      AppendLong(out, procedures_.BiDiIsConnectedTo(session, first.c_str()));
      return rpc::kOk;
    case kOpBiDiStartDiscover:
      AppendLong(out, procedures_.BiDiStartDiscover(session, first.c_str(), second.c_str(), number));
      return rpc::kOk;
    case kOpBiDiDiscover: {
      const int32_t result =
          procedures_.BiDiDiscover(session, first.c_str(), second.c_str(), number, &data);
      AppendArrayResult(out, result, data);
      return rpc::kOk;
    }
    case kOpBiDiStartGetPPD:
      AppendLong(out, procedures_.BiDiStartGetPPD(session, first.c_str()));
      return rpc::kOk;
    case kOpBiDiGetPPD:
      AppendLong(out, procedures_.BiDiGetPPD(session, first.c_str()));
      return rpc::kOk;
    case kOpBiDiGetStatus: {
      BiDiRequestStatus status;
      const int32_t result = procedures_.BiDiGetStatus(session, number, &status);
      rpc::AppendNdr(out, [&](NdrWriter& w) {
        w.I32(status.done);
        w.I32(status.failed);
        w.I32(status.notConnected);
        w.I32(status.notRun);
        w.I32(result);
      });
      return rpc::kOk;
    }
    default:
      return rpc::kFaultOpRangeError;
  }
}

}  // namespace bidi_rpc
