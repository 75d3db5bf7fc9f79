// The BiDiRpc interface across its versions: a 1.0 client and a 1.1 server, a 1.1 client
// and a 1.0 server (one that predates BiDiGetStatus), each served by the server stub over
// the fake procedures.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/bidi_rpc_client.h"
#include "rpc/client.h"
#include "rpc/ndr.h"
#include "rpc/server.h"
#include "service/bidi_rpc_interface_def.h"
#include "service/bidi_rpc_server_stub.h"
#include "tests/rpc/rpc_fixture.h"

namespace {

using bidi_rpc_test::FakeProcedures;
using bidi_rpc_test::ScratchRpcDir;
using bidi_rpc_test::WaitUntil;

// The fakes, with a request status to report.
class StatusProcedures : public FakeProcedures {
 public:
  int32_t BiDiGetStatus(void* session, int32_t mask, bidi_rpc::BiDiRequestStatus* status) override {
    if (session == nullptr) return 0;
    *status = {0x0B & mask, 0x04 & mask, 0, 0};
    return 1;
  }
};

// The stub as a server of version 1.0 has it: ten operations.
class VersionOneZeroStub : public rpc::RpcInterface {
 public:
  explicit VersionOneZeroStub(bidi_rpc::BiDiRpcProcedures& procedures) : stub_(procedures) {}
  const rpc::SyntaxId& syntax() const override { return bidi_rpc::BiDiRpcSyntaxV10(); }
  uint16_t operation_count() const override { return bidi_rpc::kOpBiDiGetStatus; }
  rpc::Status Dispatch(rpc::CallContext& call, uint16_t opnum, support::ByteReader in,
                       std::vector<uint8_t>* out) override {
    return stub_.Dispatch(call, opnum, in, out);
  }
  void Rundown(void* object) override { stub_.Rundown(object); }

 private:
  bidi_rpc::BiDiRpcServerStub stub_;
};

// Serves interface on endpoint until destroyed.
class Server {
 public:
  Server(std::shared_ptr<rpc::RpcInterface> interface, const std::string& endpoint) {
    EXPECT_EQ(server_.UseProtseqEp("ncalrpc", 20, endpoint), rpc::kOk);
    EXPECT_EQ(server_.RegisterInterface(std::move(interface)), rpc::kOk);
    listener_ = std::thread([this] { server_.Listen(1, 20); });
  }
  ~Server() {
    WaitUntil([this] { return server_.StopListening() == rpc::kOk; });
    listener_.join();
  }

 private:
  rpc::RpcServer server_;
  std::thread listener_;
};

class InterfaceVersionTest : public ::testing::Test {
 protected:
  ScratchRpcDir dir_;
  StatusProcedures procedures_;
};

TEST_F(InterfaceVersionTest, ANewServerServesVersionOneZeroAndOneOneClients) {
  Server server(std::make_shared<bidi_rpc::BiDiRpcServerStub>(procedures_), "new");
  // A 1.0 client (as other implementations bind) calls the ten procedures.
  std::unique_ptr<rpc::RpcClient> old_client;
  ASSERT_EQ(rpc::RpcClient::Connect("new", bidi_rpc::BiDiRpcSyntaxV10(), {}, &old_client),
            rpc::kOk);
  bidi_rpc::BiDiRpcClient old_calls(std::move(old_client));
  rpc::ContextHandle session;
  ASSERT_EQ(old_calls.BiDiOpen(u"/x.ppd", u"a", u"p", &session), rpc::kOk);
  ASSERT_FALSE(session.IsNull());
  int32_t connected = 0;
  EXPECT_EQ(old_calls.BiDiIsConnected(session, &connected), rpc::kOk);
  EXPECT_EQ(old_calls.BiDiClose(&session), rpc::kOk);

  // A 1.1 client also reads the status.
  std::unique_ptr<bidi_rpc::BiDiRpcClient> client;
  ASSERT_EQ(bidi_rpc::BiDiRpcClient::Connect("new", {}, &client), rpc::kOk);
  ASSERT_EQ(client->BiDiOpen(u"/x.ppd", u"a", u"p", &session), rpc::kOk);
  bidi_rpc::BiDiRequestStatus status;
  int32_t result = 0;
  ASSERT_EQ(client->BiDiGetStatus(session, 0x0E, &status, &result), rpc::kOk);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(status.done, 0x0A);
  EXPECT_EQ(status.failed, 0x04);
  EXPECT_EQ(client->BiDiClose(&session), rpc::kOk);

  // A version this server does not have is refused at bind.
  rpc::SyntaxId newer = bidi_rpc::BiDiRpcSyntax();
  newer.minor = 2;
  std::unique_ptr<rpc::RpcClient> refused;
  EXPECT_EQ(rpc::RpcClient::Connect("new", newer, {}, &refused), rpc::kUnknownInterface);
}

TEST_F(InterfaceVersionTest, ANewClientOfAnOldServerFallsBackAndReadsTheStatusAsUnknown) {
  Server server(std::make_shared<VersionOneZeroStub>(procedures_), "old");
  std::unique_ptr<bidi_rpc::BiDiRpcClient> client;
  ASSERT_EQ(bidi_rpc::BiDiRpcClient::Connect("old", {}, &client), rpc::kOk);
  rpc::ContextHandle session;
  ASSERT_EQ(client->BiDiOpen(u"/x.ppd", u"a", u"p", &session), rpc::kOk);
  ASSERT_FALSE(session.IsNull());
  bidi_rpc::BiDiRequestStatus status;
  int32_t result = 0;
  EXPECT_EQ(client->BiDiGetStatus(session, 0x0E, &status, &result), rpc::kFaultOpRangeError);
  // The fault ends that call only: the session goes on.
  int32_t connected = 0;
  EXPECT_EQ(client->BiDiIsConnected(session, &connected), rpc::kOk);
  EXPECT_EQ(client->BiDiClose(&session), rpc::kOk);
}

}  // namespace
