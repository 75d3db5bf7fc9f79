// Shared pieces of the RPC tests: a scratch RPC directory, a fake set of BiDiRpc
// procedures that records what reaches it, a server that serves them on a thread, and a
// raw connection for feeding the server hand-made PDUs.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rpc/pdu.h"
#include "rpc/server.h"
#include "rpc/socket_io.h"
#include "service/bidi_rpc_interface_def.h"
#include "service/bidi_rpc_server_stub.h"
#include "tests/rpc/fake_procedures.h"
#include "tests/support_lib/wait_until.h"

namespace bidi_rpc_test {

using bidi_test::WaitUntil;

// A private scratch folder that is the RPC directory ($BIDI_RPC_DIR) while it lives.
class ScratchRpcDir {
 public:
  ScratchRpcDir() {
    char pattern[] = "/tmp/bidi-rpc-test-XXXXXX";
    root_ = mkdtemp(pattern);
    dir_ = root_ + "/rpc";
    setenv("BIDI_RPC_DIR", dir_.c_str(), 1);
  }
  ~ScratchRpcDir() {
    unsetenv("BIDI_RPC_DIR");
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  const std::string& root() const { return root_; }
  const std::string& dir() const { return dir_; }

 private:
  std::string root_;
  std::string dir_;
};

// Serves the fake procedures on endpoint in the current RPC directory, listening on a
// thread of its own until destroyed.
class TestServer {
 public:
  explicit TestServer(FakeProcedures& procedures, const std::string& endpoint = "test:{ep}")
      : stub_(std::make_shared<bidi_rpc::BiDiRpcServerStub>(procedures)) {
    status_ = server_.UseProtseqEp("ncalrpc", 20, endpoint);
    if (status_ == rpc::kOk) status_ = server_.RegisterInterface(stub_);
    if (status_ == rpc::kOk) {
      listener_ = std::thread([this] { listen_status_ = server_.Listen(1, 20); });
    }
  }
  ~TestServer() { Stop(); }

  void Stop() {
    if (!listener_.joinable()) return;
    // Listen may not have begun yet: stopping fails until it has.
    WaitUntil([this] { return server_.StopListening() == rpc::kOk; });
    listener_.join();
  }

  rpc::Status status() const { return status_; }
  rpc::RpcServer& server() { return server_; }
  const std::string& socket_path() const { return server_.socket_path(); }

 private:
  rpc::RpcServer server_;
  std::shared_ptr<bidi_rpc::BiDiRpcServerStub> stub_;
  rpc::Status status_;
  rpc::Status listen_status_ = rpc::kOk;
  std::thread listener_;
};

// A client socket that sends hand-made PDUs and reads whole fragments.
class RawConnection {
 public:
  explicit RawConnection(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    timeval timeout{30, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  ~RawConnection() { close(fd_); }

  bool connected() const { return connected_; }
  bool Send(const std::vector<uint8_t>& bytes) { return rpc::WriteAll(fd_, bytes); }
  // The next fragment, or an empty vector when the server closed the connection.
  std::vector<uint8_t> Receive(rpc::PduHeader* header) {
    std::vector<uint8_t> fragment;
    if (reader_.Read(fd_, &fragment, header) != rpc::ReadResult::kOk) fragment.clear();
    return fragment;
  }
  // Binds context 0 to the BiDiRpc interface with NDR; true on acceptance.
  bool Bind(uint16_t max_fragment = 5840) {
    rpc::BindPdu bind;
    bind.max_xmit_frag = bind.max_recv_frag = max_fragment;
    bind.contexts.push_back({0, bidi_rpc::BiDiRpcSyntax(), {rpc::NdrSyntax()}});
    if (!Send(rpc::EncodeBind(rpc::kPduBind, 1, bind))) return false;
    rpc::PduHeader header;
    const std::vector<uint8_t> reply = Receive(&header);
    rpc::BindAckPdu ack;
    return header.type == rpc::kPduBindAck &&
           rpc::DecodeBindAck(support::ByteReader(reply.data(), reply.size()), &ack) &&
           ack.results.size() == 1 && ack.results[0].result == rpc::kResultAcceptance;
  }
  // Sends one request fragment and returns the fault status of the answer (0 for a
  // response, 0xFFFFFFFF when the connection closed).
  uint32_t RequestStatus(uint32_t call_id, uint16_t opnum, const std::vector<uint8_t>& stub,
                         uint8_t flags = rpc::kFlagFirstFrag | rpc::kFlagLastFrag,
                         uint16_t context_id = 0) {
    Send(rpc::EncodeRequest(call_id, flags, static_cast<uint32_t>(stub.size()), context_id, opnum,
                            stub.data(), stub.size()));
    return ReadStatus();
  }
  uint32_t ReadStatus() {
    rpc::PduHeader header;
    const std::vector<uint8_t> reply = Receive(&header);
    if (reply.empty()) return 0xFFFFFFFF;
    uint32_t status = 0;
    if (header.type == rpc::kPduFault) {
      rpc::DecodeFault(support::ByteReader(reply.data(), reply.size()), &status);
    }
    return status;
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  rpc::FragmentReader reader_;  // the only reader of fd_
  bool connected_ = false;
};

}  // namespace bidi_rpc_test
