#include "rpc/association.h"

#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace rpc {
namespace {

using support::ByteReader;

// Bind-time feature negotiation: a transfer syntax whose UUID starts with these 8 wire
// bytes (6cb71c2c-9812-4540) offers features in the two bytes that follow.
constexpr uint8_t kFeatureSyntaxPrefix[8] = {0x2c, 0x1c, 0xb7, 0x6c, 0x12, 0x98, 0x40, 0x45};
// The features this server acknowledges: none (no security context multiplexing, and an
// orphaned call is answered the ordinary way).
constexpr uint16_t kSupportedFeatures = 0;
// A freed assembly buffer at least this large is handed back to the system at once.
constexpr size_t kTrimThreshold = 1024 * 1024;

// Empties a call's request or response buffer, keeping its room for the next call when it
// is small; returns the room it held.
size_t EmptyCallBuffer(std::vector<uint8_t>* buffer) {
  const size_t room = buffer->capacity();
  if (room > kKeptCallBuffer) {
    std::vector<uint8_t>().swap(*buffer);
  } else {
    buffer->clear();
  }
  return room;
}

bool IsFeatureSyntax(const SyntaxId& syntax) {
  return std::equal(std::begin(kFeatureSyntaxPrefix), std::end(kFeatureSyntaxPrefix),
                    syntax.uuid.bytes.begin());
}

}  // namespace

Association::~Association() { EndCall(false, 0); }

PduAction Association::OnPdu(const PduHeader& header, const uint8_t* data, size_t size) {
  const ByteReader fragment(data, size);
  const bool readable = header.SupportedDrep() && header.auth_length == 0;
  const auto close_unless = [](bool keep) { return keep ? PduAction::kContinue : PduAction::kClose; };
  switch (header.type) {
    case kPduBind:
      if (bound_) return PduAction::kClose;  // a second bind on one connection breaks the protocol
      if (!readable) return close_unless(Send(EncodeBindNak(header.call_id, kRejectNotSpecified)));
      return close_unless(OnBind(header, fragment));
    case kPduAlterContext:
      if (!bound_) return PduAction::kClose;
      if (!readable) {
        SendFault(header.call_id, 0, header.SupportedDrep() ? kFaultProtoError : kFaultUnsupportedType, true);
        return PduAction::kContinue;
      }
      return close_unless(OnBind(header, fragment));
    case kPduRequest:
      if (!bound_) return PduAction::kClose;
      if (!readable) {
        SendFault(header.call_id, 0, header.SupportedDrep() ? kFaultProtoError : kFaultUnsupportedType, true);
        if (call_.active && call_.call_id == header.call_id) EndCall(true, header.call_id);
        return PduAction::kContinue;
      }
      return OnRequest(header, fragment);
    case kPduAuth3:
    case kPduCancel:
      return PduAction::kContinue;
    case kPduOrphaned:
      if (call_.active && call_.call_id == header.call_id) EndCall(false, 0);
      return PduAction::kContinue;
    default:
      return PduAction::kClose;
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
      contexts_[element.id] = PresentationContext{element.abstract_syntax, nullptr, 0};
    }
    results->push_back(result);
  }
}

bool Association::OnBind(const PduHeader& header, ByteReader fragment) {
  BindPdu bind;
  const bool is_bind = header.type == kPduBind;
  if (!DecodeBind(fragment, &bind)) {
    if (is_bind) return Send(EncodeBindNak(header.call_id, kRejectNotSpecified));
    SendFault(header.call_id, 0, kFaultProtoError, true);
    return true;
  }
  BindAckPdu ack;
  if (is_bind) {
    if (bind.max_xmit_frag < kMinFragmentSize || bind.max_recv_frag < kMinFragmentSize) {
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
  return Send(EncodeBindAck(is_bind ? kPduBindAck : kPduAlterContextResp, header.call_id, ack));
}

void Association::EndCall(bool discard, uint32_t call_id) {
  const size_t freed = EmptyCallBuffer(&call_.stub);
  if (call_.reserved > 0) host_.ReleaseAssembly(call_.reserved);
  call_.reserved = 0;
  call_.active = call_.discarding = discard;
  call_.call_id = discard ? call_id : 0;
  call_.context_id = 0;
  call_.opnum = 0;
  // A large buffer given back goes back to the system too, so that a flood of big
  // requests does not leave the service's memory high once it is over.
  if (freed >= kTrimThreshold) malloc_trim(0);
}

bool Association::Append(ByteReader stub) {
  const size_t have = call_.stub.size();
  if (stub.size() > kMaxRequestStub - have) return false;
  const size_t need = have + stub.size();
  if (need > call_.stub.capacity()) {
    // Grows geometrically within the limit. The budget is charged for the buffer past its
    // first kUnchargedAssembly bytes: a flood that exhausts it still leaves room for the
    // ordinary calls of everyone else.
    const size_t capacity = std::min(kMaxRequestStub, std::max(need, call_.stub.capacity() * 2));
    const size_t charged = capacity > kUnchargedAssembly ? capacity - kUnchargedAssembly : 0;
    if (charged > call_.reserved) {
      if (!host_.ReserveAssembly(charged - call_.reserved)) return false;
      call_.reserved = charged;
    }
    try {
      call_.stub.reserve(capacity);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  call_.stub.insert(call_.stub.end(), stub.data(), stub.data() + stub.size());
  return true;
}

PduAction Association::OnRequest(const PduHeader& header, ByteReader fragment) {
  RequestPdu request;
  const bool first = (header.flags & kFlagFirstFrag) != 0;
  const bool last = (header.flags & kFlagLastFrag) != 0;
  if (!first && call_.active && call_.discarding && call_.call_id == header.call_id) {
    if (last) EndCall(false, 0);
    return PduAction::kContinue;
  }
  if (!DecodeRequest(header, fragment, &request) || fragment.size() > max_recv_ ||
      (!first && (!call_.active || call_.call_id != header.call_id))) {
    SendFault(header.call_id, 0, kFaultProtoError, true);
    EndCall(!last, header.call_id);
    return PduAction::kContinue;
  }
  if (first) {
    EndCall(false, 0);
    call_.active = true;
    call_.call_id = header.call_id;
    call_.context_id = request.context_id;
    call_.opnum = request.opnum;
  }
  if (request.alloc_hint > kMaxRequestStub || !Append(request.stub)) {
    SendFault(header.call_id, call_.context_id, kFaultRemoteNoMemory, true);
    EndCall(!last, header.call_id);
    return PduAction::kContinue;
  }
  return last ? PduAction::kExecute : PduAction::kContinue;
}

void Association::Execute(CallSlots::Keeper* keeper) {
  Run(keeper);
  EndCall(false, 0);
}

void Association::Run(CallSlots::Keeper* keeper) {
  auto context = contexts_.find(call_.context_id);
  if (context == contexts_.end()) {
    SendFault(call_.call_id, call_.context_id, kFaultInvalidPresContext, true);
    return;
  }
  const std::shared_ptr<RpcInterface>& interface = InterfaceOf(context->second);
  if (!interface) {
    SendFault(call_.call_id, call_.context_id, kFaultUnknownInterface, true);
    return;
  }
  if (call_.opnum >= interface->operation_count()) {
    SendFault(call_.call_id, call_.context_id, kFaultOpRangeError, true);
    return;
  }
  Status status;
  {
    CallSlot slot(host_.call_slots(), keeper);
    CallContext call(handles_, interface);
    try {
      response_.resize(kResponseHeaderSize);
      status = interface->Dispatch(call, call_.opnum,
                                   ByteReader(call_.stub.data(), call_.stub.size()), &response_);
    } catch (const std::bad_alloc&) {
      status = kFaultRemoteNoMemory;
    } catch (...) {
      status = kFaultUnspecified;
    }
  }
  if (status != kOk || response_.size() < kResponseHeaderSize) {
    SendFault(call_.call_id, call_.context_id, status != kOk ? status : kFaultUnspecified, false);
    EmptyCallBuffer(&response_);
  } else {
    SendResponse(call_.call_id, call_.context_id);
  }
}

const std::shared_ptr<RpcInterface>& Association::InterfaceOf(PresentationContext& context) {
  const uint64_t generation = host_.InterfaceGeneration();
  if (context.generation != generation) {
    context.interface = host_.FindInterface(context.syntax);
    context.generation = generation;
  }
  return context.interface;
}

void Association::SendFault(uint32_t call_id, uint16_t context_id, Status status,
                            bool did_not_execute) {
  Send(EncodeFault(call_id, context_id, status, did_not_execute));
}

void Association::SendResponse(uint32_t call_id, uint16_t context_id) {
  const uint8_t* stub = response_.data() + kResponseHeaderSize;
  const size_t size = response_.size() - kResponseHeaderSize;
  const size_t per_fragment = StubBytesPerFragment(max_xmit_, kResponseHeaderSize);
  if (size <= per_fragment) {
    // The usual answer: one fragment, sent from where the stub wrote it.
    WriteResponseHeader(response_.data(), call_id, FragmentFlags(0, size, size),
                        AllocHint(0, size), context_id, size);
    out_.Send(response_.data(), response_.size());
    EmptyCallBuffer(&response_);
    return;
  }
  // Every fragment goes into one message, written with as few system calls as it allows.
  std::vector<uint8_t> message((size / per_fragment + 1) * kResponseHeaderSize + size);
  size_t at = 0, written = 0;
  do {
    const size_t chunk = std::min(per_fragment, size - at);
    WriteResponseHeader(message.data() + written, call_id, FragmentFlags(at, chunk, size),
                        AllocHint(at, size), context_id, chunk);
    std::memcpy(message.data() + written + kResponseHeaderSize, stub + at, chunk);
    written += kResponseHeaderSize + chunk;
    at += chunk;
  } while (at < size);
  EmptyCallBuffer(&response_);
  out_.Send(message.data(), written);
}

}  // namespace rpc
