// BiDiProcedures: the procedures of the BiDiRpc interface over a server and its sessions.
// Each is thin: it forwards to the server (discovery, the session list) or to the session
// that the context handle names, and shapes the result for the wire.
//
//   - BiDiOpen makes a session from the three strings and hands it to the server's list;
//     the session's address is the context handle. Null for a null path or address.
//   - BiDiClose (also the rundown of a client that went away without closing) writes the
//     line "Request to shutdown" to the output, then closes the session through the
//     server, which destroys it.
//   - BiDiGetData returns the session's keyword/value text of the requests in what as an
//     array of exactly its length, the final NUL included; 0 with no array when nothing
//     was delivered.
//   - BiDiDiscover returns one element per byte of the library's 8-bit discovery text:
//     the text converted with the process's ANSI code page (BIDI_ANSI_CODEPAGE), or as
//     UTF-8 when it starts with EF BB BF (the mark becoming U+FEFF), and zeros after the
//     converted characters.
//   - BiDiGetStatus reports the session's done and failure masks within mask.
//   - The others forward their result unchanged.
//
// The string arguments are the stub's own copies of what came over the wire, valid during
// the call; whatever a session keeps, it copies. A session pointer is one that BiDiOpen
// returned and that was not closed: the RPC runtime hands out no other.
//
// Ownership: the object refers to the server and to the output stream, both of which
// outlive it; it owns nothing. It is safe to call from any number of threads at once.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "service/bidi_rpc_procedures.h"
#include "service/bidi_server.h"

namespace service {

inline constexpr char kShutdownLine[] = "Request to shutdown\n";

class BiDiProcedures : public bidi_rpc::BiDiRpcProcedures {
 public:
  // server may be null (no server: every procedure fails); out receives the
  // "Request to shutdown" lines.
  BiDiProcedures(CBiDiServer* server, std::FILE* out) : server_(server), out_(out) {}

  void* BiDiOpen(const char16_t* ppd_path, const char16_t* address,
                 const char16_t* printer_name) override;
  void BiDiClose(void* session) override;
  void BiDiRequest(void* session, int32_t mask) override;
  int32_t BiDiGetData(void* session, int32_t what, std::vector<char16_t>* data) override;
  int32_t BiDiIsConnected(void* session) override;
  int32_t BiDiIsConnectedTo(void* session, const char16_t* address) override;
  int32_t BiDiStartDiscover(void* session, const char16_t* first, const char16_t* second,
                            int32_t value) override;
  int32_t BiDiDiscover(void* session, const char16_t* first, const char16_t* second,
                       int32_t value, std::vector<char16_t>* data) override;
  int32_t BiDiStartGetPPD(void* session, const char16_t* path) override;
  int32_t BiDiGetPPD(void* session, const char16_t* path) override;
  int32_t BiDiGetStatus(void* session, int32_t mask,
                        bidi_rpc::BiDiRequestStatus* status) override;

 private:
  CBiDiServer* const server_;
  std::FILE* const out_;
};

// The elements of BiDiDiscover's array for the 8-bit text bytes[0..size): see above.
// Exposed for tests.
std::vector<char16_t> DiscoveryElements(const char* bytes, uint32_t size);

}  // namespace service
