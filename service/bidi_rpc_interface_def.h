// The BiDiRpc interface as both sides see it: its identity and the operation numbers,
// which are part of the wire format. Marshalling of each operation (NDR 2.0):
//
//   op  procedure          request stub                       response stub
//   0   BiDiOpen           string ppdPath, address, printer   handle (null on failure)
//   1   BiDiClose          handle                             handle (always null)
//   2   BiDiRequest        handle, long mask                  (nothing)
//   3   BiDiGetData        handle, long what                  ulong count, unique ptr ->
//                                                              [conformant wchar count], long
//   4   BiDiIsConnected    handle                             long
//   5   BiDiIsConnectedTo  handle, string address             long
//   6   BiDiStartDiscover  handle, string, string, long       long
//   7   BiDiDiscover       handle, string, string, long       ulong count, unique ptr ->
//                                                              [conformant wchar count], long
//   8   BiDiStartGetPPD    handle, string path                long
//   9   BiDiGetPPD         handle, string path                long
//  10   BiDiGetStatus      handle, long mask                  long done, long failed,
//                                                              long notConnected,
//                                                              long notRun, long
//
// Versions: 1.0 has operations 0 to 9; 1.1 adds operation 10 and changes nothing else.
// The server is 1.1 and accepts binds to 1.0 and 1.1 (an older minor version is served by
// a newer server of the same major). A client binds to 1.1 and, when a server refuses
// that, to 1.0; operation 10 on a 1.0 server draws the fault nca_s_op_rng_error, which the
// client reads as "status unknown".
//
// BiDiGetStatus answers, without waiting, how the request bits of mask stand in the
// session: done (delivered), failed (tried last and failed), and of the failed ones those
// that failed because the session could not connect to the controller (notConnected) or
// because the service could not start a thread to run them (notRun); the others failed
// in the controller's call. Each mask lies within mask; the result is 1.
//
// Limits of BiDiOpen's strings, in UTF-16 units without the NUL: a longer one is refused
// with the fault nca_s_fault_invalid_bound before its text is copied, and no session is
// made. The path must fit the system's path buffer (PATH_MAX bytes with its NUL); an
// address or a printer name longer than a few KiB is nothing a controller can use.
//   ppdPath      kMaxPathUnits          4095
//   address      kMaxAddressUnits       4096
//   printerName  kMaxPrinterNameUnits   4096
//
// "string" is a [string] UTF-16 string (max count, offset, actual count, units with the
// NUL); "handle" a 20-byte context handle. Every [in] handle must be a live handle of the
// caller's association: a null, unknown or foreign one draws a context-mismatch fault.
#pragma once

#include <cstdint>

#include "rpc/uuid.h"

namespace bidi_rpc {

// The interface at its current version (1.1).
inline const rpc::SyntaxId& BiDiRpcSyntax() {
  static const rpc::SyntaxId syntax{*rpc::Uuid::Parse("a4f1db00-ca47-1067-b31f-00dd010662da"), 1, 1};
  return syntax;
}

// The first version, which servers before operation 10 have.
inline const rpc::SyntaxId& BiDiRpcSyntaxV10() {
  static const rpc::SyntaxId syntax{BiDiRpcSyntax().uuid, 1, 0};
  return syntax;
}

enum Opnum : uint16_t {
  kOpBiDiOpen = 0,
  kOpBiDiClose = 1,
  kOpBiDiRequest = 2,
  kOpBiDiGetData = 3,
  kOpBiDiIsConnected = 4,
  kOpBiDiIsConnectedTo = 5,
  kOpBiDiStartDiscover = 6,
  kOpBiDiDiscover = 7,
  kOpBiDiStartGetPPD = 8,
  kOpBiDiGetPPD = 9,
  kOpBiDiGetStatus = 10,
  kBiDiRpcOperationCount = 11,
};

inline constexpr uint32_t kMaxPathUnits = 4095;
inline constexpr uint32_t kMaxAddressUnits = 4096;
inline constexpr uint32_t kMaxPrinterNameUnits = 4096;

// nca_s_fault_invalid_bound: a string longer than its limit.
inline constexpr uint32_t kFaultInvalidBound = 0x1C000007;

}  // namespace bidi_rpc
