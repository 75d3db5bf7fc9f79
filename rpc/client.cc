/*
 * Connects to a server's Unix socket, binds one interface and then runs each call as one exchange:
 * send the request, wait for its response. ConnectPath hands out a client only after Bind has
 * agreed the fragment sizes that later calls use. Calls share the descriptor, the fragment reader
 * and the request buffer under one mutex. Errors that leave the stream in doubt go through Fail,
 * which closes the descriptor, and from then on calls fail at once.
 */
#include "rpc/client.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "rpc/pdu.h"
#include "rpc/rpc_dir.h"
#include "rpc/socket_io.h"

namespace rpc {
namespace {

using Clock = std::chrono::steady_clock;

// Splits the time into seconds and microseconds: 2500 becomes 2 s and 500000 us. Zero gives a zero
// timeval, which SO_RCVTIMEO takes as no time-out at all.
void SetReceiveTimeout(int fd, int milliseconds) {
  timeval timeout{};
  timeout.tv_sec = milliseconds / 1000;
  timeout.tv_usec = (milliseconds % 1000) * 1000;
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

// Connects within timeout_ms. A Unix socket whose backlog is full refuses a non-blocking
// connect with EAGAIN; that is retried until the time is up.
Status ConnectSocket(const std::string& path, int timeout_ms, int* out) {
  sockaddr_un address{};
  // A path that exactly fills sun_path is refused too, because the copy below needs room for the
  // terminating zero.
  if (path.size() >= sizeof address.sun_path) return kInvalidEndpointFormat;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return kServerUnavailable;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      // From here on the socket must block: a receive time-out has no effect on a non-blocking
      // one.
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      *out = fd;
      return kOk;
    }
    // Saved first because close may overwrite errno.
    const int error = errno;
    close(fd);
    if (error != EAGAIN && error != EINTR) return kServerUnavailable;
    if (Clock::now() >= deadline) return kCallTimeout;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

Status RpcClient::Connect(const std::string& endpoint, const SyntaxId& syntax,
                          const ClientOptions& options, std::unique_ptr<RpcClient>* client) {
  std::string directory, path;
  if (CheckRpcDirectory(&directory) != kOk) return kServerUnavailable;
  if (!EndpointSocketPath(directory, endpoint, &path)) return kInvalidEndpointFormat;
  return ConnectPath(path, syntax, options, client);
}

Status RpcClient::ConnectPath(const std::string& socket_path, const SyntaxId& syntax,
                              const ClientOptions& options, std::unique_ptr<RpcClient>* client) {
  if (options.max_fragment < kMinFragmentSize) return kInvalidArgument;
  int fd;
  if (Status status = ConnectSocket(socket_path, options.connect_timeout_ms, &fd); status != kOk) {
    return status;
  }
  // The client owns fd from here: if Bind fails, the descriptor is closed and *client stays
  // untouched.
  std::unique_ptr<RpcClient> made(new RpcClient(fd, options));
  if (Status status = made->Bind(syntax); status != kOk) return status;
  *client = std::move(made);
  return kOk;
}

RpcClient::~RpcClient() {
  if (fd_ >= 0) close(fd_);
}

// Marks the descriptor as gone, so that the destructor does not close it a second time and Call
// refuses further work. Returning the argument lets error paths close and report in one statement.
Status RpcClient::Fail(Status status) {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  return status;
}

Status RpcClient::Bind(const SyntaxId& syntax) {
  // Bounds the wait for the bind's answer, counted anew after connecting; the call time-out
  // replaces it once the bind has succeeded.
  SetReceiveTimeout(fd_, options_.connect_timeout_ms);
  BindPdu bind;
  bind.max_xmit_frag = options_.max_fragment;
  bind.max_recv_frag = options_.max_fragment;
  bind.contexts.push_back({0, syntax, {NdrSyntax()}});
  const uint32_t call_id = next_call_id_++;
  // A server that refuses the connection may answer and close before the bind is written
  // whole: its answer is read all the same.
  const bool written = WriteAll(fd_, EncodeBind(kPduBind, call_id, bind));
  std::vector<uint8_t> fragment;
  PduHeader header;
  switch (reader_.Read(fd_, &fragment, &header)) {
    case ReadResult::kOk: break;
    case ReadResult::kTimedOut: return Fail(written ? kCallTimeout : kServerUnavailable);
    default: return Fail(kServerUnavailable);  // a refused peer is simply disconnected
  }
  const support::ByteReader pdu(fragment.data(), fragment.size());
  // Looked at before written, since a refusing server may close without taking the whole bind, and
  // its reason says more than a failed write. A reason without a status of its own ends as
  // kAccessDenied.
  if (header.type == kPduBindNak) {
    uint16_t reason = kRejectNotSpecified;
    DecodeBindNak(pdu, &reason);
    if (reason == kRejectLocalLimitExceeded) return Fail(kOutOfResources);
    if (reason == kRejectTemporaryCongestion) return Fail(kServerTooBusy);
    return Fail(kAccessDenied);
  }
  if (!written) return Fail(kServerUnavailable);
  BindAckPdu ack;
  // One context was proposed, so exactly one result must come back.
  if (header.type != kPduBindAck || header.call_id != call_id || !header.SupportedDrep() ||
      !DecodeBindAck(pdu, &ack) || ack.results.size() != 1 ||
      ack.max_xmit_frag < kMinFragmentSize || ack.max_recv_frag < kMinFragmentSize) {
    return Fail(kProtocolError);
  }
  if (ack.results[0].result != kResultAcceptance) return Fail(kUnknownInterface);
  // The server's receive size bounds what we send, and the other way round.
  max_xmit_ = std::min(ack.max_recv_frag, options_.max_fragment);
  // With 5840 proposed here, a server that receives 4280 and sends 8000 gives max_xmit_ 4280 and
  // max_recv_ 5840.
  max_recv_ = std::min(ack.max_xmit_frag, options_.max_fragment);
  SetReceiveTimeout(fd_, options_.call_timeout_ms);
  return kOk;
}

Status RpcClient::Call(uint16_t opnum, StubWriter write, StubReader read) {
  // Held until the response is complete: with two calls interleaved on the stream, one could read
  // the other's response and fail on its call id.
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return kServerUnavailable;
  const uint32_t call_id = next_call_id_++;
  if (Status status = SendRequest(call_id, opnum, write); status != kOk) return status;
  return ReceiveResponse(call_id, read);
}

// in and out must be different vectors, as out is emptied before the request is written.
Status RpcClient::Call(uint16_t opnum, const std::vector<uint8_t>& in, std::vector<uint8_t>* out) {
  out->clear();
  return Call(
      opnum, [&](support::ByteWriter& w) { w.PutBytes(in.data(), in.size()); },
      [&](support::ByteReader stub) {
        out->assign(stub.data(), stub.data() + stub.size());
        return kOk;
      });
}

// Measures the stub with a writer that has no buffer, then fills a buffer of just that size. The
// count decides between one fragment, written straight behind its header, and several, cut from a
// complete copy.
Status RpcClient::SendRequest(uint32_t call_id, uint16_t opnum, StubWriter write) {
  support::ByteWriter counter(nullptr, 0);
  write(counter);
  const size_t size = counter.position();
  const size_t per_fragment = StubBytesPerFragment(max_xmit_, kRequestHeaderSize);
  const auto filled = [size](const support::ByteWriter& w) {
    return !w.overflowed() && w.position() == size;
  };
  if (size <= per_fragment) {
    request_.resize(kRequestHeaderSize + size);
    support::ByteWriter writer(request_.data() + kRequestHeaderSize, size);
    write(writer);
    if (!filled(writer)) return kInvalidArgument;
    WriteRequestHeader(request_.data(), call_id, FragmentFlags(0, size, size),
                       AllocHint(0, size), 0, opnum, size);
    return WriteAll(fd_, request_) ? kOk : Fail(kCallFailed);
  }
  // Built whole before the first fragment leaves, so a writer that differs on its second pass is
  // refused with nothing sent and the connection still usable.
  std::vector<uint8_t> stub(size);
  support::ByteWriter writer(stub.data(), stub.size());
  write(writer);
  if (!filled(writer)) return kInvalidArgument;
  size_t at = 0;
  // With 1000 bytes per fragment, a stub of 2500 goes out as 1000, 1000 and 500.
  do {
    const size_t chunk = std::min(per_fragment, size - at);
    request_.resize(kRequestHeaderSize + chunk);
    WriteRequestHeader(request_.data(), call_id, FragmentFlags(at, chunk, size),
                       AllocHint(at, size), 0, opnum, chunk);
    std::memcpy(request_.data() + kRequestHeaderSize, stub.data() + at, chunk);
    if (!WriteAll(fd_, request_)) return Fail(kCallFailed);
    at += chunk;
  } while (at < size);
  return kOk;
}

Status RpcClient::ReceiveResponse(uint32_t call_id, StubReader read) {
  std::vector<uint8_t> assembled;  // the stub data of a response in more than one fragment
  PduHeader header;
  for (bool first = true;; first = false) {
    support::ByteReader pdu;  // in the reader's buffer until its next read
    switch (reader_.Read(fd_, &pdu, &header)) {
      case ReadResult::kOk: break;
      case ReadResult::kTimedOut: return Fail(kCallTimeout);
      default: return Fail(kCallFailed);
    }
    if (!header.SupportedDrep()) return Fail(kProtocolError);
    if (header.type == kPduShutdown) return Fail(kCallFailed);
    if (header.call_id != call_id) return Fail(kProtocolError);
    if (header.type == kPduFault) {
      uint32_t status;
      // A fault may come in place of a response, not after its first fragment. Its status is
      // returned without Fail, so the connection can serve the next call.
      if (!DecodeFault(pdu, &status) || !first) return Fail(kProtocolError);
      return status;
    }
    ResponsePdu response;
    // The first-fragment flag must be set on the first round and clear on later ones. The size
    // test subtracts instead of adding, which cannot wrap because assembled stays within
    // max_response: with a limit of 100 and 60 held, 40 more pass and 41 fail.
    if (header.type != kPduResponse || !DecodeResponse(header, pdu, &response) ||
        pdu.size() > max_recv_ ||
        first != ((header.flags & kFlagFirstFrag) != 0) ||
        response.stub.size() > options_.max_response - assembled.size()) {
      return Fail(kProtocolError);
    }
    const bool last = (header.flags & kFlagLastFrag) != 0;
    if (first && last) return read(response.stub);
    assembled.insert(assembled.end(), response.stub.data(),
                     response.stub.data() + response.stub.size());
    if (last) return read(support::ByteReader(assembled.data(), assembled.size()));
  }
}

}  // namespace rpc
