/*
 * Translates between PDU structs and the bytes of single fragments. Variable-length PDUs are
 * encoded through Build, where a lambda writes the header with length 0, then the body, and calls
 * FinishHeader last to fill in the length. Request and response headers are written directly into
 * the caller's buffer, because their stub size is known beforehand. Decoders first compare the
 * fragment's size with its declared length, then check each variable part before reading it. The
 * literal offsets count from the start of the fragment, header included.
 */
#include "rpc/pdu.h"

#include <algorithm>
#include <cstring>

#include "support/byte_writer.h"

namespace rpc {
namespace {

using support::ByteReader;
using support::ByteWriter;

// Runs fill once to measure and once to write: the size-then-fill pattern of every codec.
template <typename Fill>
std::vector<uint8_t> Build(Fill fill) {
  // The first run has no storage behind it and only advances the position. fill must therefore
  // write the same number of bytes in both runs and change nothing that it captures, or the second
  // run would not fit the buffer sized by the first.
  ByteWriter counter(nullptr, 0);
  fill(counter);
  std::vector<uint8_t> out(counter.position());
  ByteWriter writer(out.data(), out.size());
  fill(writer);
  return out;
}

// The common header; frag_length 0 when FinishHeader patches it once the PDU is written.
// Built whole and written at once: it is part of every call's request and response.
void PutHeader(ByteWriter& w, uint8_t type, uint8_t flags, uint32_t call_id,
               uint16_t frag_length = 0) {
  // Multi-byte fields are laid out low byte first whatever the host's order: call_id 0x01020304
  // becomes 04 03 02 01 at offset 12. The zero auth_length is what FrameMatches demands on the
  // receiving side.
  const uint8_t header[kHeaderSize] = {
      5, 0,  // version 5.0
      type, flags,
      kDrepLittleEndianAscii, 0, 0, 0,
      static_cast<uint8_t>(frag_length), static_cast<uint8_t>(frag_length >> 8),
      0, 0,  // auth_length
      static_cast<uint8_t>(call_id), static_cast<uint8_t>(call_id >> 8),
      static_cast<uint8_t>(call_id >> 16), static_cast<uint8_t>(call_id >> 24)};
  w.PutBytes(header, sizeof header);
}

// Offset 8 is frag_length. Call this after the last body byte, since the position at that moment
// is taken as the length of the whole PDU.
void FinishHeader(ByteWriter& w) { w.PatchU16(8, static_cast<uint16_t>(w.position())); }

void PutSyntax(ByteWriter& w, const SyntaxId& syntax) {
  w.PutBytes(syntax.uuid.bytes.data(), syntax.uuid.bytes.size());
  w.PutU32(syntax.WireVersion());
}

// Reads 20 bytes without a check of its own, so callers confirm the range first. The major version
// is the low half of the version word: 0x00010002 gives major 2, minor 1.
SyntaxId ReadSyntax(const ByteReader& r, size_t at) {
  SyntaxId syntax;
  for (size_t i = 0; i < 16; ++i) syntax.uuid.bytes[i] = r.U8(at + i);
  const uint32_t version = r.U32(at + 16);
  syntax.major = static_cast<uint16_t>(version);
  syntax.minor = static_cast<uint16_t>(version >> 16);
  return syntax;
}

// Rounds up to a multiple of 4: 30 becomes 32, and 28 stays 28.
size_t Align4(size_t at) { return (at + 3) & ~size_t{3}; }

// The fragment must hold its own declared length exactly and carry no authentication.
bool FrameMatches(const ByteReader& pdu) {
  // The size test has to come first, as it makes offsets 8 and 10 readable.
  return pdu.size() >= kHeaderSize && pdu.U16(8) == pdu.size() && pdu.U16(10) == 0;
}

}  // namespace

// A wrong version returns false only after all the fields have been filled in, and the minor
// version is stored without being judged.
bool DecodeHeader(const uint8_t* bytes, size_t size, PduHeader* header) {
  if (bytes == nullptr || size < kHeaderSize) return false;
  header->version = bytes[0];
  header->minor = bytes[1];
  header->type = bytes[2];
  header->flags = bytes[3];
  std::copy(bytes + 4, bytes + 8, header->drep);
  // The high four bits of the first drep byte select the integer order. It must be known before
  // any of the lengths or call_id is read.
  const bool little = (bytes[4] & 0x10) != 0;
  auto u16 = [&](int at) {
    return static_cast<uint16_t>(little ? bytes[at] | (bytes[at + 1] << 8)
                                        : (bytes[at] << 8) | bytes[at + 1]);
  };
  header->frag_length = u16(8);
  header->auth_length = u16(10);
  // Both 16-bit halves are already in host order, so only their places differ. Call id 7 arrives
  // as 07 00 00 00 or 00 00 00 07; the low half is at 12 in the first case and at 14 in the
  // second.
  header->call_id = little ? (uint32_t{u16(14)} << 16) | u16(12)
                           : (uint32_t{u16(12)} << 16) | u16(14);
  return header->version == 5;
}

bool DecodeBind(ByteReader pdu, BindPdu* bind) {
  // The 12 bytes after the header are two fragment sizes, the group id, the context count and
  // three bytes of padding, which puts the first context at 28.
  if (!FrameMatches(pdu) || !pdu.Contains(16, 12)) return false;
  bind->max_xmit_frag = pdu.U16(16);
  bind->max_recv_frag = pdu.U16(18);
  bind->assoc_group_id = pdu.U32(20);
  const unsigned count = pdu.U8(24);
  bind->contexts.clear();
  size_t at = 28;
  for (unsigned i = 0; i < count; ++i) {
    // A context's fixed part is 24 bytes: id, transfer count, one padding byte and the abstract
    // syntax. When a later context fails this test, bind already holds the earlier ones, so its
    // contents count only if the result is true.
    if (!pdu.Contains(at, 24)) return false;
    ContextElement element;
    element.id = pdu.U16(at);
    const unsigned transfers = pdu.U8(at + 2);
    element.abstract_syntax = ReadSyntax(pdu, at + 4);
    at += 24;
    // The whole transfer list is checked at once, which lets the loop below read without further
    // tests. Three syntaxes need 60 bytes.
    if (!pdu.Contains(at, uint64_t{transfers} * 20)) return false;
    for (unsigned t = 0; t < transfers; ++t, at += 20) {
      element.transfer_syntaxes.push_back(ReadSyntax(pdu, at));
    }
    bind->contexts.push_back(std::move(element));
  }
  return true;
}

// type selects bind or alter_context, which share this body. The context and transfer counts are
// single bytes on the wire, so each list must stay within 255 entries.
std::vector<uint8_t> EncodeBind(uint8_t type, uint32_t call_id, const BindPdu& bind) {
  return Build([&](ByteWriter& w) {
    PutHeader(w, type, kFlagFirstFrag | kFlagLastFrag, call_id);
    w.PutU16(bind.max_xmit_frag);
    w.PutU16(bind.max_recv_frag);
    w.PutU32(bind.assoc_group_id);
    w.PutU8(static_cast<uint8_t>(bind.contexts.size()));
    w.PutZeros(3);
    for (const ContextElement& element : bind.contexts) {
      w.PutU16(element.id);
      w.PutU8(static_cast<uint8_t>(element.transfer_syntaxes.size()));
      w.PutU8(0);
      PutSyntax(w, element.abstract_syntax);
      for (const SyntaxId& transfer : element.transfer_syntaxes) PutSyntax(w, transfer);
    }
    FinishHeader(w);
  });
}

bool DecodeBindAck(ByteReader pdu, BindAckPdu* ack) {
  if (!FrameMatches(pdu) || !pdu.Contains(16, 10)) return false;
  ack->max_xmit_frag = pdu.U16(16);
  ack->max_recv_frag = pdu.U16(18);
  ack->assoc_group_id = pdu.U32(20);
  const uint16_t address_length = pdu.U16(24);
  if (!pdu.Contains(26, address_length)) return false;
  ack->secondary_address.clear();
  // Leaves out the last counted byte, the terminator. Writing the test as i + 1 keeps a length of
  // 0 from wrapping, so the loop then does not run.
  for (size_t i = 0; i + 1 < address_length; ++i) {
    ack->secondary_address += static_cast<char>(pdu.U8(26 + i));
  }
  // The padding depends on the address length: 4 address bytes end at 30 and the result count is
  // at 32; an empty address ends at 26 and puts it at 28.
  size_t at = Align4(26 + address_length);
  if (!pdu.Contains(at, 4)) return false;
  const unsigned count = pdu.U8(at);
  at += 4;
  if (!pdu.Contains(at, uint64_t{count} * 24)) return false;
  ack->results.clear();
  for (unsigned i = 0; i < count; ++i, at += 24) {
    ack->results.push_back({pdu.U16(at), pdu.U16(at + 2), ReadSyntax(pdu, at + 4)});
  }
  return true;
}

std::vector<uint8_t> EncodeBindAck(uint8_t type, uint32_t call_id, const BindAckPdu& ack) {
  return Build([&](ByteWriter& w) {
    PutHeader(w, type, kFlagFirstFrag | kFlagLastFrag, call_id);
    w.PutU16(ack.max_xmit_frag);
    w.PutU16(ack.max_recv_frag);
    w.PutU32(ack.assoc_group_id);
    // The secondary address: a counted string with its NUL, then padding to 4 bytes.
    const size_t length = ack.secondary_address.empty() ? 0 : ack.secondary_address.size() + 1;
    w.PutU16(static_cast<uint16_t>(length));
    w.PutBytes(reinterpret_cast<const uint8_t*>(ack.secondary_address.data()),
               ack.secondary_address.size());
    if (length > 0) w.PutU8(0);
    // Position 0 is the start of the PDU, so this padding agrees with the Align4 in DecodeBindAck.
    w.PutZeros(Align4(w.position()) - w.position());
    w.PutU8(static_cast<uint8_t>(ack.results.size()));
    w.PutZeros(3);
    for (const ContextResult& result : ack.results) {
      w.PutU16(result.result);
      w.PutU16(result.reason);
      PutSyntax(w, result.transfer_syntax);
    }
    FinishHeader(w);
  });
}

std::vector<uint8_t> EncodeBindNak(uint32_t call_id, uint16_t reason) {
  return Build([&](ByteWriter& w) {
    PutHeader(w, kPduBindNak, kFlagFirstFrag | kFlagLastFrag, call_id);
    w.PutU16(reason);
    // One supported protocol version, 5.0, then padding to a multiple of 4.
    w.PutU8(1);
    w.PutU8(5);
    w.PutU8(0);
    // Header 16, reason 2 and version list 3 make 21 bytes; three zeros bring the PDU to 24.
    w.PutZeros(3);
    FinishHeader(w);
  });
}

bool DecodeBindNak(ByteReader pdu, uint16_t* reason) {
  // 18 bytes reach just past the reason. The version list is not read, so a nak without one
  // decodes too.
  if (pdu.size() < 18 || pdu.U16(8) != pdu.size()) return false;
  *reason = pdu.U16(16);
  return true;
}

bool DecodeRequest(const PduHeader& header, ByteReader pdu, RequestPdu* request) {
  if (!FrameMatches(pdu) || pdu.size() < kRequestHeaderSize) return false;
  request->alloc_hint = pdu.U32(16);
  request->context_id = pdu.U16(20);
  request->opnum = pdu.U16(22);
  // An object UUID moves the stub from offset 24 to 40; its value is skipped. The test below keeps
  // the subtraction from wrapping when the flag is set on a fragment shorter than 40 bytes.
  const size_t stub_at = kRequestHeaderSize + ((header.flags & kFlagObjectUuid) ? 16 : 0);
  if (stub_at > pdu.size()) return false;
  request->stub = pdu.Sub(stub_at, pdu.size() - stub_at);
  return true;
}

void WriteRequestHeader(uint8_t* out, uint32_t call_id, uint8_t flags, uint32_t alloc_hint,
                        uint16_t context_id, uint16_t opnum, size_t stub_size) {
  ByteWriter w(out, kRequestHeaderSize);
  // The length is passed in here because the writer covers only the header: FinishHeader would
  // record 24 and leave out the stub.
  PutHeader(w, kPduRequest, flags, call_id, static_cast<uint16_t>(kRequestHeaderSize + stub_size));
  w.PutU32(alloc_hint);
  w.PutU16(context_id);
  w.PutU16(opnum);
}

std::vector<uint8_t> EncodeRequest(uint32_t call_id, uint8_t flags, uint32_t alloc_hint,
                                   uint16_t context_id, uint16_t opnum, const uint8_t* stub,
                                   size_t stub_size) {
  std::vector<uint8_t> out(kRequestHeaderSize + stub_size);
  WriteRequestHeader(out.data(), call_id, flags, alloc_hint, context_id, opnum, stub_size);
  // memcpy may not be given a null pointer even for zero bytes, so an empty stub skips the call.
  if (stub_size > 0) std::memcpy(out.data() + kRequestHeaderSize, stub, stub_size);
  return out;
}

bool DecodeResponse(const PduHeader& header, ByteReader pdu, ResponsePdu* response) {
  (void)header;
  if (!FrameMatches(pdu) || pdu.size() < kResponseHeaderSize) return false;
  response->alloc_hint = pdu.U32(16);
  response->context_id = pdu.U16(20);
  // The stub starts after the cancel count and reserved byte at 22 and 23, which are not examined.
  response->stub = pdu.Sub(kResponseHeaderSize, pdu.size() - kResponseHeaderSize);
  return true;
}

void WriteResponseHeader(uint8_t* out, uint32_t call_id, uint8_t flags, uint32_t alloc_hint,
                         uint16_t context_id, size_t stub_size) {
  ByteWriter w(out, kResponseHeaderSize);
  PutHeader(w, kPduResponse, flags, call_id, static_cast<uint16_t>(kResponseHeaderSize + stub_size));
  w.PutU32(alloc_hint);
  w.PutU16(context_id);
  w.PutU16(0);  // cancel_count, reserved
}

bool DecodeFault(ByteReader pdu, uint32_t* status) {
  // The status occupies bytes 24 to 27, so 28 bytes suffice and the reserved word that EncodeFault
  // appends is optional here.
  if (pdu.size() < 28 || pdu.U16(8) != pdu.size()) return false;
  *status = pdu.U32(24);
  return true;
}

std::vector<uint8_t> EncodeFault(uint32_t call_id, uint16_t context_id, uint32_t status,
                                 bool did_not_execute) {
  // With did_not_execute the flags come to 0x23, otherwise 0x03.
  const uint8_t flags = kFlagFirstFrag | kFlagLastFrag | (did_not_execute ? kFlagDidNotExecute : 0);
  return Build([&](ByteWriter& w) {
    PutHeader(w, kPduFault, flags, call_id);
    w.PutU32(0);  // alloc_hint
    w.PutU16(context_id);
    w.PutU16(0);  // cancel_count, reserved
    w.PutU32(status);
    // Brings the body to 16 bytes and the PDU to kFaultSize.
    w.PutU32(0);  // reserved
    FinishHeader(w);
  });
}

std::vector<uint8_t> EncodeShutdown() {
  return Build([&](ByteWriter& w) {
    PutHeader(w, kPduShutdown, kFlagFirstFrag | kFlagLastFrag, 0);
    FinishHeader(w);
  });
}

}  // namespace rpc
