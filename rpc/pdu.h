// The one codec for connection-oriented DCE/RPC 5.0 PDUs. Every PDU is read from and
// written to bytes with explicit little-endian accesses and bounds checks; nothing is
// ever cast over a buffer. Decoders take one whole fragment (header included) as it came
// from the peer and return false for anything that does not fit the PDU's layout.
//
// Only the header is decoded in either integer byte order (so that a peer that sends
// big-endian data can be kept in frame and answered); every body decoder expects the
// little-endian representation, which is the only one this runtime accepts.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rpc/uuid.h"
#include "support/byte_reader.h"

namespace rpc {

enum PduType : uint8_t {
  kPduRequest = 0,
  kPduResponse = 2,
  kPduFault = 3,
  kPduBind = 11,
  kPduBindAck = 12,
  kPduBindNak = 13,
  kPduAlterContext = 14,
  kPduAlterContextResp = 15,
  kPduAuth3 = 16,
  kPduShutdown = 17,
  kPduCancel = 18,
  kPduOrphaned = 19,
};

// pfc_flags.
constexpr uint8_t kFlagFirstFrag = 0x01;
constexpr uint8_t kFlagLastFrag = 0x02;
constexpr uint8_t kFlagDidNotExecute = 0x20;
constexpr uint8_t kFlagObjectUuid = 0x80;

constexpr size_t kHeaderSize = 16;
constexpr size_t kRequestHeaderSize = 24;   // without the optional object UUID
constexpr size_t kResponseHeaderSize = 24;
constexpr size_t kFaultSize = 32;
// The smallest fragment size that every implementation must accept.
constexpr uint16_t kMinFragmentSize = 1432;
// Stub data in every fragment but the last is a multiple of this.
constexpr size_t kStubFragmentAlign = 8;

// How stub data is cut into fragments of at most max_frag bytes, each with a header of
// header_size: the stub bytes of every fragment but the last (a multiple of
// kStubFragmentAlign); then, for the fragment that carries the chunk bytes from at of
// stub_size, its first and last flags and its alloc_hint (the stub bytes left from it).
inline size_t StubBytesPerFragment(uint16_t max_frag, size_t header_size) {
  return (max_frag - header_size) / kStubFragmentAlign * kStubFragmentAlign;
}
inline uint8_t FragmentFlags(size_t at, size_t chunk, size_t stub_size) {
  return static_cast<uint8_t>((at == 0 ? kFlagFirstFrag : 0) |
                              (at + chunk == stub_size ? kFlagLastFrag : 0));
}
inline uint32_t AllocHint(size_t at, size_t stub_size) {
  return static_cast<uint32_t>(std::min<size_t>(stub_size - at, UINT32_MAX));
}

// The data representation label of everything this runtime sends: little-endian
// integers, ASCII characters, IEEE floating point.
constexpr uint8_t kDrepLittleEndianAscii = 0x10;

struct PduHeader {
  uint8_t version = 5;
  uint8_t minor = 0;
  uint8_t type = 0;
  uint8_t flags = 0;
  uint8_t drep[4] = {kDrepLittleEndianAscii, 0, 0, 0};
  uint16_t frag_length = 0;
  uint16_t auth_length = 0;
  uint32_t call_id = 0;

  // The representation this runtime reads: little-endian integers, ASCII, IEEE floats.
  bool SupportedDrep() const { return (drep[0] & 0xF0) == 0x10 && (drep[0] & 0x0F) == 0 && drep[1] == 0; }
};

// Decodes the first kHeaderSize bytes, in the integer order that drep names. False when
// fewer bytes are given or the version is not 5.x.
bool DecodeHeader(const uint8_t* bytes, size_t size, PduHeader* header);

// bind and alter_context.
struct ContextElement {
  uint16_t id = 0;
  SyntaxId abstract_syntax;
  std::vector<SyntaxId> transfer_syntaxes;
};
struct BindPdu {
  uint16_t max_xmit_frag = 0;
  uint16_t max_recv_frag = 0;
  uint32_t assoc_group_id = 0;
  std::vector<ContextElement> contexts;
};
bool DecodeBind(support::ByteReader pdu, BindPdu* bind);
std::vector<uint8_t> EncodeBind(uint8_t type, uint32_t call_id, const BindPdu& bind);

// bind_ack and alter_context_resp. Result values: acceptance, user and provider
// rejection, and the acknowledgement of bind-time feature negotiation, whose reason field
// carries the accepted feature bits.
constexpr uint16_t kResultAcceptance = 0;
constexpr uint16_t kResultProviderRejection = 2;
constexpr uint16_t kResultNegotiateAck = 3;
constexpr uint16_t kReasonAbstractSyntaxNotSupported = 1;
constexpr uint16_t kReasonTransferSyntaxesNotSupported = 2;
struct ContextResult {
  uint16_t result = 0;
  uint16_t reason = 0;
  SyntaxId transfer_syntax;
};
struct BindAckPdu {
  uint16_t max_xmit_frag = 0;
  uint16_t max_recv_frag = 0;
  uint32_t assoc_group_id = 0;
  std::string secondary_address;  // without the terminating NUL; empty: length 0 on the wire
  std::vector<ContextResult> results;
};
bool DecodeBindAck(support::ByteReader pdu, BindAckPdu* ack);
std::vector<uint8_t> EncodeBindAck(uint8_t type, uint32_t call_id, const BindAckPdu& ack);

// bind_nak reasons (provider_reject_reason).
constexpr uint16_t kRejectNotSpecified = 0;
constexpr uint16_t kRejectTemporaryCongestion = 1;
constexpr uint16_t kRejectLocalLimitExceeded = 2;
std::vector<uint8_t> EncodeBindNak(uint32_t call_id, uint16_t reason);
bool DecodeBindNak(support::ByteReader pdu, uint16_t* reason);

// request. stub points into the fragment given to the decoder.
struct RequestPdu {
  uint32_t alloc_hint = 0;
  uint16_t context_id = 0;
  uint16_t opnum = 0;
  support::ByteReader stub;
};
bool DecodeRequest(const PduHeader& header, support::ByteReader pdu, RequestPdu* request);
// Writes a request fragment's header into the kRequestHeaderSize bytes at out, for
// stub_size bytes of stub data that follow it there (the fragment, header included, at
// most 65535 bytes). The stub may be written into place before or after.
void WriteRequestHeader(uint8_t* out, uint32_t call_id, uint8_t flags, uint32_t alloc_hint,
                        uint16_t context_id, uint16_t opnum, size_t stub_size);
// The whole fragment, with a copy of the stub data.
std::vector<uint8_t> EncodeRequest(uint32_t call_id, uint8_t flags, uint32_t alloc_hint,
                                   uint16_t context_id, uint16_t opnum, const uint8_t* stub,
                                   size_t stub_size);

// response.
struct ResponsePdu {
  uint32_t alloc_hint = 0;
  uint16_t context_id = 0;
  support::ByteReader stub;
};
bool DecodeResponse(const PduHeader& header, support::ByteReader pdu, ResponsePdu* response);
// As WriteRequestHeader, for a response fragment.
void WriteResponseHeader(uint8_t* out, uint32_t call_id, uint8_t flags, uint32_t alloc_hint,
                         uint16_t context_id, size_t stub_size);

// fault.
bool DecodeFault(support::ByteReader pdu, uint32_t* status);
std::vector<uint8_t> EncodeFault(uint32_t call_id, uint16_t context_id, uint32_t status,
                                 bool did_not_execute);

// shutdown: a header only; the server asks the client to close the connection.
std::vector<uint8_t> EncodeShutdown();

}  // namespace rpc
