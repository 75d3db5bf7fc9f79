// The client side of the local RPC runtime: one connection to an endpoint in the RPC
// directory, bound to one interface with NDR 2.0. Calls are made one at a time (a mutex
// serialises callers of one object); requests and responses are fragmented to the sizes
// negotiated at bind time.
//
//   std::unique_ptr<rpc::RpcClient> client;
//   rpc::Status status = rpc::RpcClient::Connect(endpoint, syntax, {}, &client);
//   std::vector<uint8_t> out;
//   status = client->Call(opnum, request_stub, &out);  // kOk, a fault status, or a local error
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rpc/socket_io.h"
#include "rpc/status.h"
#include "rpc/uuid.h"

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

  // Sends operation opnum with the stub data in, and on kOk returns the response's stub
  // data in out. A fault PDU's status is returned as it came (0x1C......, 0x6F7, ...). After
  // a local error (kCallFailed, kProtocolError, kServerUnavailable, kCallTimeout) the
  // connection is dropped and every later call fails with kServerUnavailable.
  Status Call(uint16_t opnum, const std::vector<uint8_t>& in, std::vector<uint8_t>* out);

  uint16_t max_xmit_frag() const { return max_xmit_; }
  uint16_t max_recv_frag() const { return max_recv_; }

 private:
  RpcClient(int fd, const ClientOptions& options) : fd_(fd), options_(options) {}
  Status Bind(const SyntaxId& syntax);
  Status Fail(Status status);

  std::mutex mutex_;
  int fd_;
  FragmentReader reader_;  // the only reader of fd_
  std::vector<uint8_t> fragment_;  // the response fragment last read (its room is kept)
  ClientOptions options_;
  uint16_t max_xmit_ = 0;
  uint16_t max_recv_ = 0;
  uint32_t next_call_id_ = 1;
};

}  // namespace rpc
