// Status codes of the RPC runtime. Two families share one 32-bit space:
//   - local statuses (small numbers) that the runtime's own calls return, and
//   - fault statuses (0x1C...... and the NDR codes) that a server puts in a fault PDU and a
//     client reports for a call that faulted.
#pragma once

#include <cstdint>

namespace rpc {

using Status = uint32_t;

// Local statuses.
constexpr Status kOk = 0;
constexpr Status kAccessDenied = 5;
constexpr Status kInvalidArgument = 87;
constexpr Status kProtseqNotSupported = 1703;
constexpr Status kInvalidEndpointFormat = 1706;
constexpr Status kAlreadyListening = 1713;
constexpr Status kNoProtseqs = 1714;
constexpr Status kNotListening = 1715;
constexpr Status kUnknownInterface = 1717;
constexpr Status kOutOfResources = 1721;  // the server has no descriptor for the connection
constexpr Status kServerTooBusy = 1723;   // the server serves as many connections as it takes
constexpr Status kCantCreateEndpoint = 1720;
constexpr Status kServerUnavailable = 1722;
constexpr Status kCallFailed = 1726;
constexpr Status kProtocolError = 1728;
constexpr Status kDuplicateEndpoint = 1740;
constexpr Status kCallTimeout = 1818;

// Fault statuses (the value carried by a fault PDU).
constexpr Status kFaultOpRangeError = 0x1C010002;     // nca_s_op_rng_error
constexpr Status kFaultUnknownInterface = 0x1C010003; // nca_s_unk_if
constexpr Status kFaultProtoError = 0x1C01000B;       // nca_s_proto_error
constexpr Status kFaultUnsupportedType = 0x1C010017;  // nca_s_unsupported_type
constexpr Status kFaultContextMismatch = 0x1C00001A;  // nca_s_fault_context_mismatch
constexpr Status kFaultUnspecified = 0x1C000012;     // nca_s_fault_unspec
constexpr Status kFaultRemoteNoMemory = 0x1C00001B;   // nca_s_fault_remote_no_memory
constexpr Status kFaultInvalidPresContext = 0x1C00001C;  // nca_s_invalid_pres_context_id
constexpr Status kFaultNdr = 0x000006F7;              // nca_s_fault_ndr, rpc_x_bad_stub_data

}  // namespace rpc
