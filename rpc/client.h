// The client side of the local RPC runtime: one connection to an endpoint in the RPC
// directory, bound to one interface with NDR 2.0. Calls are made one at a time (a mutex
// serialises callers of one object); requests and responses are fragmented to the sizes
// negotiated at bind time.
//
//   std::unique_ptr<rpc::RpcClient> client;
//   rpc::Status status = rpc::RpcClient::Connect(endpoint, syntax, {}, &client);
//   std::vector<uint8_t> out;
//   status = client->Call(opnum, request_stub, &out);  // kOk, a fault status, or a local error
//
// A call whose request and response fit one fragment each allocates nothing: the request
// stub is written in place behind its header in a buffer the client keeps, and the
// response stub is read where its fragment was received.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rpc/socket_io.h"
#include "rpc/status.h"
#include "rpc/uuid.h"
#include "support/byte_reader.h"
#include "support/byte_writer.h"
#include "support/function_ref.h"

namespace rpc {

struct ClientOptions {
  // Time allowed for connecting and binding; the endpoint may be busy accepting.
  int connect_timeout_ms = 5000;
  // Time allowed for each response to begin; 0 waits without limit (procedures may wait
  // for long work on the server).
  int call_timeout_ms = 0;
  // Largest fragment proposed in both directions (at least 1432).
  uint16_t max_fragment = 5840;
  // Largest response stub accepted; a larger one ends the call with kProtocolError.
  size_t max_response = 64 * 1024 * 1024;
};

class RpcClient {
 public:
  // Connects to endpoint in the RPC directory and binds to syntax. kServerUnavailable when
  // nothing listens there (or the directory is not ours), kCallTimeout when the connection
  // or the bind did not complete in time, kUnknownInterface when the server rejected the
  // interface or NDR 2.0, kOutOfResources when it had no descriptor for the connection,
  // kServerTooBusy when it serves as many connections as it takes, kAccessDenied when it
  // refused the bind otherwise.
  static Status Connect(const std::string& endpoint, const SyntaxId& syntax,
                        const ClientOptions& options, std::unique_ptr<RpcClient>* client);
  // The same with the socket's full path.
  static Status ConnectPath(const std::string& socket_path, const SyntaxId& syntax,
                            const ClientOptions& options, std::unique_ptr<RpcClient>* client);

  RpcClient(const RpcClient&) = delete;
  RpcClient& operator=(const RpcClient&) = delete;
  ~RpcClient();

  // Writes a request's stub data. It is called twice, first with a counting writer to
  // measure (see support::ByteWriter), then to fill; it must write the same both times.
  using StubWriter = support::FunctionRef<void(support::ByteWriter&)>;
  // Reads a response's whole stub data, whose bytes are valid only while it runs, and
  // returns the call's status: kOk, or a fault such as kFaultNdr for data that does not
  // decode.
  using StubReader = support::FunctionRef<Status(support::ByteReader)>;

  // Sends operation opnum with the stub data that write writes, and on a response returns
  // what read returns for its stub data. A fault PDU's status is returned as it came
  // (0x1C......, 0x6F7, ...). After a local error (kCallFailed, kProtocolError,
  // kServerUnavailable, kCallTimeout) the connection is dropped and every later call fails
  // with kServerUnavailable; a writer that writes less or more the second time fails the
  // call with kInvalidArgument before anything is sent.
  Status Call(uint16_t opnum, StubWriter write, StubReader read);
  // The same with the request's stub data in bytes; on kOk out holds the response's.
  Status Call(uint16_t opnum, const std::vector<uint8_t>& in, std::vector<uint8_t>* out);

  uint16_t max_xmit_frag() const { return max_xmit_; }
  uint16_t max_recv_frag() const { return max_recv_; }

 private:
  RpcClient(int fd, const ClientOptions& options) : fd_(fd), options_(options) {}
  Status Bind(const SyntaxId& syntax);
  Status Fail(Status status);
  Status SendRequest(uint32_t call_id, uint16_t opnum, StubWriter write);
  Status ReceiveResponse(uint32_t call_id, StubReader read);

  std::mutex mutex_;
  int fd_;
  FragmentReader reader_;  // the only reader of fd_
  std::vector<uint8_t> request_;   // the request fragment last sent (its room is kept)
  ClientOptions options_;
  uint16_t max_xmit_ = 0;
  uint16_t max_recv_ = 0;
  uint32_t next_call_id_ = 1;
};

}  // namespace rpc
