// The BiDiRpc interface end to end: the client calls, the runtime and the server stubs
// against the fake procedures.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "client/bidi_rpc_client.h"
#include "tests/rpc/rpc_fixture.h"

namespace bidi_rpc_test {
namespace {

using bidi_rpc::BiDiRpcClient;

// Each test gets its own fake, server and connection. Members are built in declaration order and
// destroyed in reverse, so the client goes before the server, and the server before the fake it
// was given.
class BiDiRpcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed assertion in SetUp keeps the test body from running, so tests can use client_
    // without checking it.
    ASSERT_EQ(server_.status(), rpc::kOk);
    client_ = Connect();
    ASSERT_TRUE(client_);
  }
  // Each call makes a separate client. Tests that need handles from different connections rely on
  // that. The pointer is null if connecting fails.
  std::unique_ptr<BiDiRpcClient> Connect() {
    std::unique_ptr<BiDiRpcClient> client;
    EXPECT_EQ(BiDiRpcClient::Connect("test:{ep}", {}, &client), rpc::kOk);
    return client;
  }
  // The default address is the one that later BiDiIsConnectedTo calls compare with: the same text
  // gives 1, any other gives 0.
  rpc::ContextHandle Open(BiDiRpcClient& client, std::u16string address = u"10.0.0.7") {
    rpc::ContextHandle session;
    EXPECT_EQ(client.BiDiOpen(u"/ppd/x.ppd", address, u"print", &session), rpc::kOk);
    EXPECT_FALSE(session.IsNull());
    return session;
  }

  ScratchRpcDir dir_;
  FakeProcedures fake_;
  TestServer server_{fake_};
  std::unique_ptr<BiDiRpcClient> client_;
};

TEST_F(BiDiRpcTest, EveryProcedureReachesTheSessionAndAnswers) {
  rpc::ContextHandle session = Open(*client_);
  // Starts at a value that no check expects, so the first answer must really have been written.
  int32_t result = -1;

  EXPECT_EQ(client_->BiDiRequest(session, 0x22), rpc::kOk);
  ASSERT_EQ(fake_.requests().size(), 1u);
  EXPECT_EQ(fake_.requests()[0].second, 0x22);
  auto* fake_session = static_cast<FakeSession*>(fake_.requests()[0].first);
  EXPECT_EQ(fake_session->ppd_path, u"/ppd/x.ppd");
  EXPECT_EQ(fake_session->address, u"10.0.0.7");
  EXPECT_EQ(fake_session->printer_name, u"print");

  std::vector<char16_t> data;
  EXPECT_EQ(client_->BiDiGetData(session, 2, &result, &data), rpc::kOk);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(data, fake_.get_data);
  // data still holds the previous answer here, so this also shows that a call without data empties
  // it. The status tells whether the call went through; result is the procedure's own answer.
  EXPECT_EQ(client_->BiDiGetData(session, 0, &result, &data), rpc::kOk);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(data.empty());

  EXPECT_EQ(client_->BiDiIsConnected(session, &result), rpc::kOk);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(client_->BiDiIsConnectedTo(session, u"10.0.0.7", &result), rpc::kOk);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(client_->BiDiIsConnectedTo(session, u"10.0.0.8", &result), rpc::kOk);
  EXPECT_EQ(result, 0);

  EXPECT_EQ(client_->BiDiStartDiscover(session, u"one", u"two", 'x', &result), rpc::kOk);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(fake_.last_discover, u"one|two|x");
  EXPECT_EQ(client_->BiDiDiscover(session, u"three", u"", 'y', &result, &data), rpc::kOk);
  EXPECT_EQ(result, 1);
  // The fake joins the arguments with bars, so an empty second argument shows up as two bars in a
  // row.
  EXPECT_EQ(fake_.last_discover, u"three||y");
  // One element per byte; the tail after the converted text is zeros.
  EXPECT_EQ(data, (std::vector<char16_t>{u'\u00e9', u'A', 0}));

  EXPECT_EQ(client_->BiDiStartGetPPD(session, u"/ok", &result), rpc::kOk);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(client_->BiDiGetPPD(session, u"/bad", &result), rpc::kOk);
  // A procedure that answers 0 is still a completed call, hence kOk above.
  EXPECT_EQ(result, 0);

  // Close takes the handle by pointer because it also resets the caller's copy to null.
  EXPECT_EQ(client_->BiDiClose(&session), rpc::kOk);
  EXPECT_TRUE(session.IsNull());
  EXPECT_EQ(fake_.total_closes(), 1);
  EXPECT_EQ(fake_.live(), 0u);
}

TEST_F(BiDiRpcTest, FailedOpenGivesTheNullHandle) {
  rpc::ContextHandle session;
  // Makes the handle non-null beforehand, so the check below proves that the failed open overwrote
  // it.
  session.uuid.bytes[0] = 1;
  EXPECT_EQ(client_->BiDiOpen(u"", u"addr", u"p", &session), rpc::kOk);
  EXPECT_TRUE(session.IsNull());
}

TEST_F(BiDiRpcTest, NullMadeUpClosedAndForeignHandlesFaultWithoutReachingTheProcedures) {
  rpc::ContextHandle session = Open(*client_);
  std::unique_ptr<BiDiRpcClient> other = Connect();
  // This handle is live, but on the other connection: a handle is valid just on the connection
  // that opened it.
  rpc::ContextHandle foreign = Open(*other);
  rpc::ContextHandle made_up;
  made_up.uuid = rpc::Uuid::Random();
  rpc::ContextHandle closed = Open(*client_);
  // Closing nulls the handle passed in, so a copy is needed to keep the stale identifier.
  rpc::ContextHandle closed_copy = closed;
  ASSERT_EQ(client_->BiDiClose(&closed), rpc::kOk);

  int32_t result;
  for (const rpc::ContextHandle& bad : {rpc::ContextHandle{}, made_up, foreign, closed_copy}) {
    EXPECT_EQ(client_->BiDiIsConnectedTo(bad, u"a", &result), rpc::kFaultContextMismatch);
    EXPECT_EQ(client_->BiDiRequest(bad, 1), rpc::kFaultContextMismatch);
    // Close needs a handle it can modify, and bad is const.
    rpc::ContextHandle copy = bad;
    EXPECT_EQ(client_->BiDiClose(&copy), rpc::kFaultContextMismatch);
  }
  EXPECT_TRUE(fake_.requests().empty());
  // The one close is that of the handle closed during the setup; the four refused closes add none.
  EXPECT_EQ(fake_.total_closes(), 1);
  // The connection and the good handles still work after the faults.
  EXPECT_EQ(client_->BiDiIsConnectedTo(session, u"10.0.0.7", &result), rpc::kOk);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(other->BiDiIsConnectedTo(foreign, u"10.0.0.7", &result), rpc::kOk);
  EXPECT_EQ(result, 1);
}

TEST_F(BiDiRpcTest, BigAnswersAndRequestsTravelInFragments) {
  rpc::ContextHandle session = Open(*client_);
  // 300 000 units: about 100 response fragments of the negotiated size.
  fake_.get_data.resize(300000);
  for (size_t i = 0; i < fake_.get_data.size(); ++i) fake_.get_data[i] = static_cast<char16_t>(i * 7 + 1);
  int32_t result;
  std::vector<char16_t> data;
  ASSERT_EQ(client_->BiDiGetData(session, 2, &result, &data), rpc::kOk);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(data, fake_.get_data);

  // A 200 000-unit address: the request spans many fragments. (BiDiOpen refuses an
  // address that long; BiDiIsConnectedTo only compares it with the session's.)
  std::u16string address(200000, u'a');
  for (size_t i = 0; i < address.size(); ++i) address[i] = static_cast<char16_t>(u'a' + i % 26);
  EXPECT_EQ(client_->BiDiIsConnectedTo(session, address, &result), rpc::kOk);
  EXPECT_EQ(result, 0);

  // Small calls after the big ones, on both sides' buffers that the big ones grew.
  fake_.get_data = {u'a', u'b'};
  ASSERT_EQ(client_->BiDiGetData(session, 2, &result, &data), rpc::kOk);
  EXPECT_EQ(data, fake_.get_data);
  EXPECT_EQ(client_->BiDiIsConnectedTo(session, u"10.0.0.7", &result), rpc::kOk);
  EXPECT_EQ(result, 1);
}

TEST_F(BiDiRpcTest, CallsAfterTheServingThreadStoppedWaitingForThemAreServed) {
  // The thread that answers a call waits a moment for the connection's next call; past
  // that the connection goes back to the set that the pool watches.
  rpc::ContextHandle session = Open(*client_);
  for (int i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    int32_t result = -1;
    ASSERT_EQ(client_->BiDiIsConnected(session, &result), rpc::kOk);
    EXPECT_EQ(result, 1);
  }
}

TEST_F(BiDiRpcTest, ClosingTheConnectionRunsDownEveryLiveHandleOnce) {
  std::unique_ptr<BiDiRpcClient> doomed = Connect();
  rpc::ContextHandle kept = Open(*doomed);
  rpc::ContextHandle closed = Open(*doomed);
  // The returned handles are discarded on purpose: the sessions stay open on the server with
  // nobody left to close them.
  Open(*doomed);
  Open(*doomed);
  rpc::ContextHandle unrelated = Open(*client_);
  ASSERT_EQ(doomed->BiDiClose(&closed), rpc::kOk);
  ASSERT_EQ(fake_.total_closes(), 1);
  // Destroying the client drops its connection while three of its four sessions are still open.
  doomed.reset();

  // The client does not wait for the server to notice, so the count is polled. One explicit close
  // and three by rundown make 4.
  ASSERT_TRUE(WaitUntil([&] { return fake_.total_closes() == 4; }));
  // The total alone could hide one session closed twice and another not at all, so the count is
  // checked for each.
  for (auto& [session, count] : fake_.closes()) EXPECT_EQ(count, 1);
  EXPECT_EQ(fake_.live(), 1u);  // the other connection's session stays
  int32_t result;
  EXPECT_EQ(client_->BiDiIsConnectedTo(unrelated, u"10.0.0.7", &result), rpc::kOk);
  (void)kept;
}

TEST_F(BiDiRpcTest, StoppingTheServerRunsDownTheHandlesOfOpenConnections) {
  Open(*client_);
  Open(*client_);
  server_.Stop();
  // Checked without waiting: Stop has to finish the rundown before it returns.
  EXPECT_EQ(fake_.total_closes(), 2);
  int32_t result;
  EXPECT_NE(client_->BiDiIsConnected(rpc::ContextHandle{}, &result), rpc::kOk);
}

TEST_F(BiDiRpcTest, TwentyCallsRunAtOnceAndTheTwentyFirstWaitsForASlot) {
  constexpr int kClients = 21;
  std::vector<std::unique_ptr<BiDiRpcClient>> clients;
  std::vector<rpc::ContextHandle> sessions;
  // Each caller gets a connection and session of its own, all opened before the block is switched
  // on.
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(Connect());
    ASSERT_TRUE(clients.back());
    sessions.push_back(Open(*clients.back()));
  }
  fake_.BlockIsConnected(true);
  std::vector<rpc::Status> statuses(kClients, 1);
  std::vector<int32_t> results(kClients, 0);
  std::vector<std::thread> callers;
  for (int i = 0; i < kClients; ++i) {
    // The index is captured by value because the loop changes it. The vectors already have their
    // full size, so each thread writes to an element of its own that does not move.
    callers.emplace_back([&, i] { statuses[i] = clients[i]->BiDiIsConnected(sessions[i], &results[i]); });
  }
  rpc::RpcServer& server = server_.server();
  // A non-fatal check on purpose: returning here would skip the joins, and destroying a thread
  // that can still be joined ends the program.
  EXPECT_TRUE(WaitUntil([&] { return fake_.inside() == 20 && server.WaitingCalls() == 1; }));
  EXPECT_EQ(server.ActiveCalls(), 20u);
  fake_.BlockIsConnected(false);
  // The joins must come before statuses and results are read, as the threads write them.
  for (auto& caller : callers) caller.join();
  for (int i = 0; i < kClients; ++i) {
    EXPECT_EQ(statuses[i], rpc::kOk) << i;
    EXPECT_EQ(results[i], 1) << i;
  }
  // All 21 calls succeeded, yet at most 20 were inside together, so the last one entered after
  // another had left.
  EXPECT_EQ(fake_.max_inside(), 20);
}

}  // namespace
}  // namespace bidi_rpc_test
