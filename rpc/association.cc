#include "rpc/association.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "rpc/socket_io.h"

namespace rpc {
namespace {

using support::ByteReader;

// Bind-time feature negotiation: a transfer syntax whose UUID starts with these 8 wire
// bytes (6cb71c2c-9812-4540) offers features in the two bytes that follow.
constexpr uint8_t kFeatureSyntaxPrefix[8] = {0x2c, 0x1c, 0xb7, 0x6c, 0x12, 0x98, 0x40, 0x45};
// The features this server acknowledges: none (no security context multiplexing, and an
// orphaned call is answered the ordinary way).
constexpr uint16_t kSupportedFeatures = 0;

bool IsFeatureSyntax(const SyntaxId& syntax) {
  return std::equal(std::begin(kFeatureSyntaxPrefix), std::end(kFeatureSyntaxPrefix),
                    syntax.uuid.bytes.begin());
}

}  // namespace

Association::~Association() { close(fd_); }

void Association::Serve() {
  std::vector<uint8_t> fragment;
  PduHeader header;
  while (ReadFragment(fd_, &fragment, &header) == ReadResult::kOk) {
    if (!OnPdu(header, fragment)) break;
  }
  handles_.RunDownAll();
}

void Association::Shutdown() {
  // The shutdown PDU goes out only between two messages and only if it fits at once: a
  // connection whose peer does not read must not hold the server up.
  std::unique_lock lock(write_mutex_, std::try_to_lock);
  if (lock.owns_lock() && !shut_down_) {
    const std::vector<uint8_t> pdu = EncodeShutdown();
    (void)!send(fd_, pdu.data(), pdu.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  }
  shut_down_ = true;
  shutdown(fd_, SHUT_RDWR);
}

bool Association::Send(const std::vector<uint8_t>& pdu) { return WriteAll(fd_, pdu); }

bool Association::OnPdu(const PduHeader& header, const std::vector<uint8_t>& fragment) {
  const bool readable = header.SupportedDrep() && header.auth_length == 0;
  switch (header.type) {
    case kPduBind:
      if (bound_) return false;  // a second bind on one connection breaks the protocol
      if (!readable) {
        std::lock_guard lock(write_mutex_);
        return Send(EncodeBindNak(header.call_id, kRejectNotSpecified));
      }
      return OnBind(header, fragment);
    case kPduAlterContext:
      if (!bound_) return false;
      if (!readable) {
        SendFault(header.call_id, 0, header.SupportedDrep() ? kFaultProtoError : kFaultUnsupportedType, true);
        return true;
      }
      return OnBind(header, fragment);
    case kPduRequest:
      if (!bound_) return false;
      if (!readable) {
        SendFault(header.call_id, 0, header.SupportedDrep() ? kFaultProtoError : kFaultUnsupportedType, true);
        if (call_.active && call_.call_id == header.call_id) call_.discarding = true;
        return true;
      }
      return OnRequest(header, fragment);
    case kPduAuth3:
    case kPduCancel:
      return true;
    case kPduOrphaned:
      if (call_.active && call_.call_id == header.call_id) call_ = PendingCall();
      return true;
    default:
      return false;
  }
}

void Association::Negotiate(const std::vector<ContextElement>& contexts,
                            std::vector<ContextResult>* results) {
  for (const ContextElement& element : contexts) {
    ContextResult result;
    const bool known = host_.FindInterface(element.abstract_syntax) != nullptr;
    auto has = [&](auto predicate) {
      return std::find_if(element.transfer_syntaxes.begin(), element.transfer_syntaxes.end(),
                          predicate) != element.transfer_syntaxes.end();
    };
    auto feature = std::find_if(element.transfer_syntaxes.begin(),
                                element.transfer_syntaxes.end(), IsFeatureSyntax);
    if (feature != element.transfer_syntaxes.end()) {
      // The acknowledgement carries the accepted feature bits in the reason field.
      const uint16_t offered = feature->uuid.bytes[8] | (feature->uuid.bytes[9] << 8);
      result.result = kResultNegotiateAck;
      result.reason = offered & kSupportedFeatures;
    } else if (!known) {
      result.result = kResultProviderRejection;
      result.reason = kReasonAbstractSyntaxNotSupported;
    } else if (!has([](const SyntaxId& s) { return s == NdrSyntax(); })) {
      result.result = kResultProviderRejection;
      result.reason = kReasonTransferSyntaxesNotSupported;
    } else {
      result.result = kResultAcceptance;
      result.transfer_syntax = NdrSyntax();
      contexts_[element.id] = element.abstract_syntax;
    }
    results->push_back(result);
  }
}

bool Association::OnBind(const PduHeader& header, const std::vector<uint8_t>& fragment) {
  BindPdu bind;
  const bool is_bind = header.type == kPduBind;
  if (!DecodeBind(ByteReader(fragment.data(), fragment.size()), &bind)) {
    if (is_bind) {
      std::lock_guard lock(write_mutex_);
      return Send(EncodeBindNak(header.call_id, kRejectNotSpecified));
    }
    SendFault(header.call_id, 0, kFaultProtoError, true);
    return true;
  }
  BindAckPdu ack;
  if (is_bind) {
    if (bind.max_xmit_frag < kMinFragmentSize || bind.max_recv_frag < kMinFragmentSize) {
      std::lock_guard lock(write_mutex_);
      return Send(EncodeBindNak(header.call_id, kRejectLocalLimitExceeded));
    }
    // Our transmit size is bounded by what the client receives, and the other way round.
    max_xmit_ = std::min(bind.max_recv_frag, kServerMaxFragment);
    max_recv_ = std::min(bind.max_xmit_frag, kServerMaxFragment);
    assoc_group_id_ = host_.NewAssocGroupId();
    ack.secondary_address = host_.endpoint();
    bound_ = true;
  }
  ack.max_xmit_frag = max_xmit_;
  ack.max_recv_frag = max_recv_;
  ack.assoc_group_id = assoc_group_id_;
  Negotiate(bind.contexts, &ack.results);
  std::lock_guard lock(write_mutex_);
  return Send(EncodeBindAck(is_bind ? kPduBindAck : kPduAlterContextResp, header.call_id, ack));
}

bool Association::OnRequest(const PduHeader& header, const std::vector<uint8_t>& fragment) {
  RequestPdu request;
  const bool first = (header.flags & kFlagFirstFrag) != 0;
  const bool last = (header.flags & kFlagLastFrag) != 0;
  if (!first && call_.active && call_.discarding && call_.call_id == header.call_id) {
    if (last) call_ = PendingCall();
    return true;
  }
  if (!DecodeRequest(header, ByteReader(fragment.data(), fragment.size()), &request) ||
      fragment.size() > max_recv_ || (!first && (!call_.active || call_.call_id != header.call_id))) {
    SendFault(header.call_id, 0, kFaultProtoError, true);
    call_ = PendingCall();
    if (!last) call_ = {true, true, header.call_id, 0, 0, {}};
    return true;
  }
  if (first) {
    call_ = {true, false, header.call_id, request.context_id, request.opnum, {}};
  }
  if (request.alloc_hint > kMaxRequestStub ||
      request.stub.size() > kMaxRequestStub - call_.stub.size()) {
    SendFault(header.call_id, call_.context_id, kFaultRemoteNoMemory, true);
    call_ = PendingCall();
    if (!last) call_ = {true, true, header.call_id, 0, 0, {}};
    return true;
  }
  call_.stub.insert(call_.stub.end(), request.stub.data(), request.stub.data() + request.stub.size());
  if (last) {
    Execute();
    call_ = PendingCall();
  }
  return true;
}

void Association::Execute() {
  auto context = contexts_.find(call_.context_id);
  if (context == contexts_.end()) {
    SendFault(call_.call_id, call_.context_id, kFaultInvalidPresContext, true);
    return;
  }
  std::shared_ptr<RpcInterface> interface = host_.FindInterface(context->second);
  if (!interface) {
    SendFault(call_.call_id, call_.context_id, kFaultUnknownInterface, true);
    return;
  }
  if (call_.opnum >= interface->operation_count()) {
    SendFault(call_.call_id, call_.context_id, kFaultOpRangeError, true);
    return;
  }
  std::vector<uint8_t> out;
  Status status;
  {
    CallSlot slot(host_.call_slots());
    CallContext call(handles_, interface);
    try {
      status = interface->Dispatch(call, call_.opnum,
                                   ByteReader(call_.stub.data(), call_.stub.size()), &out);
    } catch (const std::bad_alloc&) {
      status = kFaultRemoteNoMemory;
    }
  }
  if (status != kOk) {
    SendFault(call_.call_id, call_.context_id, status, false);
  } else {
    SendResponse(call_.call_id, call_.context_id, out);
  }
}

void Association::SendFault(uint32_t call_id, uint16_t context_id, Status status,
                            bool did_not_execute) {
  std::lock_guard lock(write_mutex_);
  Send(EncodeFault(call_id, context_id, status, did_not_execute));
}

void Association::SendResponse(uint32_t call_id, uint16_t context_id,
                               const std::vector<uint8_t>& stub) {
  // Every fragment but the last carries a multiple of 8 stub bytes.
  const size_t per_fragment = (max_xmit_ - kResponseHeaderSize) / kStubFragmentAlign * kStubFragmentAlign;
  std::lock_guard lock(write_mutex_);
  size_t at = 0;
  do {
    const size_t chunk = std::min(per_fragment, stub.size() - at);
    uint8_t flags = 0;
    if (at == 0) flags |= kFlagFirstFrag;
    if (at + chunk == stub.size()) flags |= kFlagLastFrag;
    const uint32_t alloc_hint = static_cast<uint32_t>(std::min<size_t>(stub.size() - at, UINT32_MAX));
    if (!Send(EncodeResponse(call_id, flags, alloc_hint, context_id, stub.data() + at, chunk))) return;
    at += chunk;
  } while (at < stub.size());
}

}  // namespace rpc
