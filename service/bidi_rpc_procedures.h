// The procedures of the BiDiRpc interface as the server stubs call them, one virtual per
// procedure, with the C-level forms of the arguments:
//   - strings arrive as NUL-terminated UTF-16 copies owned by the stub, valid during the
//     call (never null: the interface's strings are reference parameters);
//   - a session is the opaque pointer that BiDiOpen returned; the runtime maps it to and
//     from the wire handle, and hands a procedure only sessions of the caller's own
//     connection that were not closed, one call at a time per session;
//   - results are the procedures' own (1 success, 0 failure, as each procedure says).
//
// BiDiGetData and BiDiDiscover return their array in data: on success (1) its size is the
// element count sent to the client; on failure (0) the client gets count 0 and no array,
// whatever data holds. BiDiDiscover's array has one element per byte of the 8-bit result;
// the elements after the converted text are zeros (a vector is always initialised, so no
// stray memory reaches the wire).
//
// BiDiGetStatus (operation 10, version 1.1) fills status with how the request bits of
// mask stand (see bidi_rpc_interface_def.h); 1 on success, 0 (status all zero) without a
// session.
//
// BiDiClose is also the rundown of a session whose client went away without closing it.
// The object implementing this is owned by the server process and outlives the RPC
// server that calls it.
#pragma once

#include <cstdint>
#include <vector>

namespace bidi_rpc {

// The answer of BiDiGetStatus: request bits, each mask within the mask asked about.
struct BiDiRequestStatus {
  int32_t done = 0;
  int32_t failed = 0;
  int32_t notConnected = 0;  // failed: the session could not connect
  int32_t notRun = 0;        // failed: no thread could be started to run it
};

class BiDiRpcProcedures {
 public:
  virtual ~BiDiRpcProcedures() = default;

  virtual void* BiDiOpen(const char16_t* ppd_path, const char16_t* address,
                         const char16_t* printer_name) = 0;
  virtual void BiDiClose(void* session) = 0;
  virtual void BiDiRequest(void* session, int32_t mask) = 0;
  virtual int32_t BiDiGetData(void* session, int32_t what, std::vector<char16_t>* data) = 0;
  virtual int32_t BiDiIsConnected(void* session) = 0;
  virtual int32_t BiDiIsConnectedTo(void* session, const char16_t* address) = 0;
  virtual int32_t BiDiStartDiscover(void* session, const char16_t* first,
                                    const char16_t* second, int32_t value) = 0;
  virtual int32_t BiDiDiscover(void* session, const char16_t* first, const char16_t* second,
                               int32_t value, std::vector<char16_t>* data) = 0;
  virtual int32_t BiDiStartGetPPD(void* session, const char16_t* path) = 0;
  virtual int32_t BiDiGetPPD(void* session, const char16_t* path) = 0;
  // Procedures that keep no request status answer 0 with nothing done.
  virtual int32_t BiDiGetStatus(void* /*session*/, int32_t /*mask*/, BiDiRequestStatus* status) {
    *status = {};
    return 0;
  }
};

}  // namespace bidi_rpc
