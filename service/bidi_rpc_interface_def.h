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
//
// "string" is a [string] UTF-16 string (max count, offset, actual count, units with the
// NUL); "handle" a 20-byte context handle. Every [in] handle must be a live handle of the
// caller's association: a null, unknown or foreign one draws a context-mismatch fault.
#pragma once

#include <cstdint>

#include "rpc/uuid.h"

namespace bidi_rpc {

inline const rpc::SyntaxId& BiDiRpcSyntax() {
  static const rpc::SyntaxId syntax{*rpc::Uuid::Parse("a4f1db00-ca47-1067-b31f-00dd010662da"), 1, 0};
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
  kBiDiRpcOperationCount = 10,
};

}  // namespace bidi_rpc
