// The runtime's protocol handling, driven with hand-made PDUs over a raw socket: context
// negotiation, fragment limits and every fault the server answers malformed input with.
// After each fault the same connection must still serve a good call.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

#include "rpc/client.h"
#include "rpc/ndr.h"
#include "tests/rpc/rpc_fixture.h"
#include "tests/support_lib/child_process.h"

namespace bidi_rpc_test {
namespace {

using rpc::ContextHandle;
using rpc::NdrWriter;

// Opens a session on conn with BiDiOpen and returns its handle.
ContextHandle OpenSession(RawConnection& conn, uint32_t call_id) {
  const std::vector<uint8_t> stub = rpc::EncodeNdr([](NdrWriter& w) {
    w.String(u"/p.ppd");
    w.String(u"addr");
    w.String(u"name");
  });
  conn.Send(rpc::EncodeRequest(call_id, rpc::kFlagFirstFrag | rpc::kFlagLastFrag,
                               static_cast<uint32_t>(stub.size()), 0, bidi_rpc::kOpBiDiOpen,
                               stub.data(), stub.size()));
  rpc::PduHeader header;
  std::vector<uint8_t> reply = conn.Receive(&header);
  ContextHandle handle;
  EXPECT_EQ(header.type, rpc::kPduResponse);
  rpc::ResponsePdu response;
  EXPECT_TRUE(rpc::DecodeResponse(header, support::ByteReader(reply.data(), reply.size()), &response));
  rpc::NdrReader r(response.stub.data(), response.stub.size());
  EXPECT_TRUE(r.ContextHandle(&handle));
  return handle;
}

std::vector<uint8_t> HandleStub(const ContextHandle& handle) {
  return rpc::EncodeNdr([&](NdrWriter& w) { w.ContextHandle(handle); });
}

class ProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(server_.status(), rpc::kOk); }

  // A call that must succeed on conn: BiDiIsConnected on a fresh session.
  void ExpectConnectionServes(RawConnection& conn) {
    const ContextHandle handle = OpenSession(conn, 900);
    EXPECT_EQ(conn.RequestStatus(901, bidi_rpc::kOpBiDiIsConnected, HandleStub(handle)), 0u);
  }

  ScratchRpcDir dir_;
  FakeProcedures fake_;
  TestServer server_{fake_};
};

TEST_F(ProtocolTest, BindAcceptsNdrPerContextAndAnswersFeatureNegotiation) {
  RawConnection conn(server_.socket_path());
  ASSERT_TRUE(conn.connected());
  const rpc::SyntaxId ndr64{*rpc::Uuid::Parse("71710533-beba-4937-8319-b5dbef9ccc36"), 1, 0};
  const rpc::SyntaxId features{*rpc::Uuid::Parse("6cb71c2c-9812-4540-0300-000000000000"), 1, 0};
  rpc::SyntaxId other_version = bidi_rpc::BiDiRpcSyntax();
  other_version.major = 2;
  rpc::BindPdu bind;
  bind.max_xmit_frag = 2000;
  bind.max_recv_frag = 9000;
  bind.contexts = {{0, bidi_rpc::BiDiRpcSyntax(), {ndr64}},
                   {1, bidi_rpc::BiDiRpcSyntax(), {ndr64, rpc::NdrSyntax()}},
                   {2, other_version, {rpc::NdrSyntax()}},
                   {3, bidi_rpc::BiDiRpcSyntax(), {features}}};
  ASSERT_TRUE(conn.Send(rpc::EncodeBind(rpc::kPduBind, 7, bind)));
  rpc::PduHeader header;
  std::vector<uint8_t> reply = conn.Receive(&header);
  rpc::BindAckPdu ack;
  ASSERT_EQ(header.type, rpc::kPduBindAck);
  EXPECT_EQ(header.call_id, 7u);
  ASSERT_TRUE(rpc::DecodeBindAck(support::ByteReader(reply.data(), reply.size()), &ack));
  EXPECT_EQ(ack.max_xmit_frag, 5840);  // bounded by the server's own limit
  EXPECT_EQ(ack.max_recv_frag, 2000);  // bounded by what the client sends
  EXPECT_NE(ack.assoc_group_id, 0u);
  EXPECT_EQ(ack.secondary_address, "test:{ep}");
  ASSERT_EQ(ack.results.size(), 4u);
  EXPECT_EQ(ack.results[0].result, rpc::kResultProviderRejection);
  EXPECT_EQ(ack.results[0].reason, rpc::kReasonTransferSyntaxesNotSupported);
  EXPECT_EQ(ack.results[1].result, rpc::kResultAcceptance);
  EXPECT_EQ(ack.results[1].transfer_syntax, rpc::NdrSyntax());
  EXPECT_EQ(ack.results[2].result, rpc::kResultProviderRejection);
  EXPECT_EQ(ack.results[2].reason, rpc::kReasonAbstractSyntaxNotSupported);
  EXPECT_EQ(ack.results[3].result, rpc::kResultNegotiateAck);
  EXPECT_EQ(ack.results[3].reason, 0);  // no feature is taken up
  EXPECT_TRUE(ack.results[3].transfer_syntax.uuid.IsNil());

  // Context 0 was rejected, context 1 serves.
  const std::vector<uint8_t> stub = HandleStub(ContextHandle{});
  EXPECT_EQ(conn.RequestStatus(8, 4, stub, 3, 0), rpc::kFaultInvalidPresContext);
  EXPECT_EQ(conn.RequestStatus(9, 4, stub, 3, 1), rpc::kFaultContextMismatch);

  // alter_context adds context 5 on the bound connection.
  rpc::BindPdu alter;
  alter.contexts = {{5, bidi_rpc::BiDiRpcSyntax(), {rpc::NdrSyntax()}}};
  ASSERT_TRUE(conn.Send(rpc::EncodeBind(rpc::kPduAlterContext, 10, alter)));
  reply = conn.Receive(&header);
  ASSERT_EQ(header.type, rpc::kPduAlterContextResp);
  ASSERT_TRUE(rpc::DecodeBindAck(support::ByteReader(reply.data(), reply.size()), &ack));
  ASSERT_EQ(ack.results.size(), 1u);
  EXPECT_EQ(ack.results[0].result, rpc::kResultAcceptance);
  EXPECT_EQ(conn.RequestStatus(11, 4, stub, 3, 5), rpc::kFaultContextMismatch);
}

TEST_F(ProtocolTest, BindsTheServerCannotServeAreRefused) {
  {  // fragments below the minimum size
    RawConnection conn(server_.socket_path());
    EXPECT_FALSE(conn.Bind(1000));
  }
  {  // big-endian data representation
    RawConnection conn(server_.socket_path());
    rpc::BindPdu bind;
    bind.max_xmit_frag = bind.max_recv_frag = 5840;
    std::vector<uint8_t> pdu = rpc::EncodeBind(rpc::kPduBind, 1, bind);
    pdu[4] = 0x00;                     // big-endian integers
    std::swap(pdu[8], pdu[9]);         // frag_length in that order
    ASSERT_TRUE(conn.Send(pdu));
    rpc::PduHeader header;
    conn.Receive(&header);
    EXPECT_EQ(header.type, rpc::kPduBindNak);
    EXPECT_TRUE(conn.Bind());  // still in frame: a proper bind now succeeds
    ExpectConnectionServes(conn);
  }
  {  // a request before any bind ends the connection
    RawConnection conn(server_.socket_path());
    EXPECT_EQ(conn.RequestStatus(1, 4, {}), 0xFFFFFFFFu);
  }
}

TEST_F(ProtocolTest, MalformedCallsDrawFaultsAndTheConnectionGoesOn) {
  RawConnection conn(server_.socket_path());
  ASSERT_TRUE(conn.Bind());
  const ContextHandle handle = OpenSession(conn, 2);
  const std::vector<uint8_t> good = HandleStub(handle);

  std::vector<uint8_t> bad_offset = rpc::EncodeNdr([&](NdrWriter& w) {
    w.ContextHandle(handle);
    w.U32(2);
    w.U32(1);  // offset must be 0
    w.U32(1);
  });
  bad_offset.insert(bad_offset.end(), {0, 0, 0, 0});
  std::vector<uint8_t> unterminated = rpc::EncodeNdr([&](NdrWriter& w) {
    w.ContextHandle(handle);
    w.U32(1);
    w.U32(0);
    w.U32(1);
  });
  unterminated.insert(unterminated.end(), {'a', 0, 0, 0});
  std::vector<uint8_t> actual_above_max = rpc::EncodeNdr([&](NdrWriter& w) {
    w.ContextHandle(handle);
    w.U32(1);
    w.U32(0);
    w.U32(2);
  });
  actual_above_max.insert(actual_above_max.end(), {'a', 0, 0, 0});
  std::vector<uint8_t> huge_count = rpc::EncodeNdr([&](NdrWriter& w) {
    w.ContextHandle(handle);
    w.U32(0x7FFFFFFF);
    w.U32(0);
    w.U32(0x7FFFFFFF);  // far more than the stub holds: refused before any allocation
  });
  ContextHandle made_up;
  made_up.uuid = rpc::Uuid::Random();

  struct Case {
    const char* what;
    uint16_t opnum;
    std::vector<uint8_t> stub;
    uint32_t fault;
  } cases[] = {
      {"unknown opnum", bidi_rpc::kBiDiRpcOperationCount, good, rpc::kFaultOpRangeError},
      {"opnum far out", 0xFFFF, good, rpc::kFaultOpRangeError},
      {"truncated handle", 4, std::vector<uint8_t>(good.begin(), good.begin() + 12), rpc::kFaultNdr},
      {"missing long", bidi_rpc::kOpBiDiRequest, good, rpc::kFaultNdr},
      {"string offset", bidi_rpc::kOpBiDiIsConnectedTo, bad_offset, rpc::kFaultNdr},
      {"string without NUL", bidi_rpc::kOpBiDiIsConnectedTo, unterminated, rpc::kFaultNdr},
      {"actual above max", bidi_rpc::kOpBiDiIsConnectedTo, actual_above_max, rpc::kFaultNdr},
      {"huge string count", bidi_rpc::kOpBiDiIsConnectedTo, huge_count, rpc::kFaultNdr},
      {"empty open", bidi_rpc::kOpBiDiOpen, {}, rpc::kFaultNdr},
      {"made-up handle", 4, HandleStub(made_up), rpc::kFaultContextMismatch},
  };
  uint32_t call_id = 20;
  for (const Case& c : cases) {
    EXPECT_EQ(conn.RequestStatus(call_id++, c.opnum, c.stub), c.fault) << c.what;
  }
  EXPECT_EQ(conn.RequestStatus(call_id++, bidi_rpc::kOpBiDiIsConnected, good), 0u);
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(ProtocolTest, FragmentsOutsideTheRulesDrawFaults) {
  RawConnection conn(server_.socket_path());
  ASSERT_TRUE(conn.Bind(1432));
  const ContextHandle handle = OpenSession(conn, 2);
  const std::vector<uint8_t> good = HandleStub(handle);

  // A fragment longer than the negotiated receive size.
  std::vector<uint8_t> big(2000, 0);
  EXPECT_EQ(conn.RequestStatus(3, 4, big), rpc::kFaultProtoError);
  // A middle fragment of a call that never began.
  EXPECT_EQ(conn.RequestStatus(4, 4, good, rpc::kFlagLastFrag), rpc::kFaultProtoError);
  // A request PDU too short for its own header.
  std::vector<uint8_t> stubby = rpc::EncodeRequest(5, 3, 0, 0, 4, nullptr, 0);
  stubby.resize(20);
  stubby[8] = 20;
  conn.Send(stubby);
  EXPECT_EQ(conn.ReadStatus(), rpc::kFaultProtoError);
  // Big-endian data in a request.
  std::vector<uint8_t> big_endian = rpc::EncodeRequest(6, 3, 0, 0, 4, good.data(), good.size());
  big_endian[4] = 0x00;
  std::swap(big_endian[8], big_endian[9]);
  std::swap(big_endian[12], big_endian[15]);
  std::swap(big_endian[13], big_endian[14]);
  conn.Send(big_endian);
  EXPECT_EQ(conn.ReadStatus(), rpc::kFaultUnsupportedType);
  // A request that announces more than the server takes: refused at its first fragment,
  // and its later fragments are dropped without answers.
  const std::vector<uint8_t> chunk(1400, 0);
  conn.Send(rpc::EncodeRequest(7, rpc::kFlagFirstFrag, 17u << 20, 0, 4, chunk.data(), chunk.size()));
  EXPECT_EQ(conn.ReadStatus(), rpc::kFaultRemoteNoMemory);
  conn.Send(rpc::EncodeRequest(7, 0, 1400, 0, 4, chunk.data(), chunk.size()));
  conn.Send(rpc::EncodeRequest(7, rpc::kFlagLastFrag, 1400, 0, 4, chunk.data(), chunk.size()));
  ExpectConnectionServes(conn);

  // A request whose fragments add up to more than the server takes while announcing little.
  const uint32_t fragments = static_cast<uint32_t>(rpc::kMaxRequestStub / 1400 + 2);
  bool sent = true;
  for (uint32_t i = 0; i < fragments && sent; ++i) {
    const uint8_t flags = (i == 0 ? rpc::kFlagFirstFrag : 0) | (i + 1 == fragments ? rpc::kFlagLastFrag : 0);
    sent = conn.Send(rpc::EncodeRequest(8, flags, 0, 0, 4, chunk.data(), chunk.size()));
  }
  EXPECT_TRUE(sent);
  EXPECT_EQ(conn.ReadStatus(), rpc::kFaultRemoteNoMemory);
  ExpectConnectionServes(conn);
}

// The server reads whatever the socket holds: PDUs split anywhere (in the header, in the
// body, several in one read, a header-only PDU between them) are put together again.
TEST_F(ProtocolTest, PdusSplitAcrossReadsAreReassembled) {
  RawConnection conn(server_.socket_path());
  ASSERT_TRUE(conn.Bind());
  const ContextHandle handle = OpenSession(conn, 2);
  std::vector<uint8_t> cancel = rpc::EncodeShutdown();  // a header-only PDU ...
  cancel[2] = rpc::kPduCancel;                          // ... that draws no answer
  const std::vector<uint8_t> stub = HandleStub(handle);
  std::vector<uint8_t> stream = cancel;
  for (uint32_t call_id = 3; call_id < 6; ++call_id) {
    const std::vector<uint8_t> request =
        rpc::EncodeRequest(call_id, rpc::kFlagFirstFrag | rpc::kFlagLastFrag,
                           static_cast<uint32_t>(stub.size()), 0, bidi_rpc::kOpBiDiIsConnected,
                           stub.data(), stub.size());
    stream.insert(stream.end(), request.begin(), request.end());
    stream.insert(stream.end(), cancel.begin(), cancel.end());
  }
  const size_t pieces[] = {1, 3, 12, 16, 5, 40, 2, 70};
  for (size_t at = 0, i = 0; at < stream.size(); ++i) {
    const size_t piece = std::min(pieces[i % std::size(pieces)], stream.size() - at);
    ASSERT_TRUE(rpc::WriteAll(conn.fd(), stream.data() + at, piece));
    at += piece;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (uint32_t call_id = 3; call_id < 6; ++call_id) {
    rpc::PduHeader header;
    conn.Receive(&header);
    EXPECT_EQ(header.type, rpc::kPduResponse) << call_id;
    EXPECT_EQ(header.call_id, call_id);
  }
  ExpectConnectionServes(conn);
}

TEST_F(ProtocolTest, ABrokenFrameEndsTheConnectionAndItsHandlesRunDown) {
  RawConnection conn(server_.socket_path());
  ASSERT_TRUE(conn.Bind());
  OpenSession(conn, 2);
  std::vector<uint8_t> broken = rpc::EncodeRequest(3, 3, 0, 0, 4, nullptr, 0);
  broken[8] = 10;  // a fragment shorter than its header
  conn.Send(broken);
  EXPECT_EQ(conn.ReadStatus(), 0xFFFFFFFFu);
  EXPECT_TRUE(WaitUntil([&] { return fake_.total_closes() == 1; }));
}

TEST_F(ProtocolTest, AnUnregisteredInterfaceIsNoLongerServed) {
  RawConnection conn(server_.socket_path());
  ASSERT_TRUE(conn.Bind());
  const ContextHandle handle = OpenSession(conn, 2);
  ASSERT_EQ(server_.server().UnregisterInterface(nullptr), rpc::kOk);
  EXPECT_EQ(conn.RequestStatus(3, 4, HandleStub(handle)), rpc::kFaultUnknownInterface);
  RawConnection late(server_.socket_path());
  EXPECT_FALSE(late.Bind());
}

TEST(RpcEndpointTest, ALiveEndpointIsKeptAndAStaleSocketReplaced) {
  ScratchRpcDir dir;
  FakeProcedures fake;
  std::string path;
  {
    TestServer first(fake, "ep");
    ASSERT_EQ(first.status(), rpc::kOk);
    path = first.socket_path();
    rpc::RpcServer second;
    EXPECT_EQ(second.UseProtseqEp("ncalrpc", 20, "ep"), rpc::kDuplicateEndpoint);
    EXPECT_EQ(second.UseProtseqEp("ncacn_ip_tcp", 20, "ep"), rpc::kProtseqNotSupported);
    EXPECT_EQ(second.UseProtseqEp("ncalrpc", 20, "a/b"), rpc::kInvalidEndpointFormat);
    EXPECT_EQ(second.Listen(1, 20), rpc::kNoProtseqs);
  }
  // A socket file that nobody listens on any more: left by a server that died.
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
  TestServer again(fake, "ep");
  EXPECT_EQ(again.status(), rpc::kOk);
  RawConnection conn(again.socket_path());
  EXPECT_TRUE(conn.Bind());
}

TEST(RpcEndpointTest, AnRpcDirectoryOthersCanReachIsRefused) {
  ScratchRpcDir dir;
  ASSERT_EQ(mkdir(dir.dir().c_str(), 0755), 0);
  ASSERT_EQ(chmod(dir.dir().c_str(), 0755), 0);
  rpc::RpcServer server;
  EXPECT_EQ(server.UseProtseqEp("ncalrpc", 20, "ep"), rpc::kAccessDenied);
  ASSERT_EQ(chmod(dir.dir().c_str(), 0700), 0);
  EXPECT_EQ(server.UseProtseqEp("ncalrpc", 20, "ep"), rpc::kOk);
}

TEST(RpcClientTest, NoServerAndASilentServerAreReportedWithoutHanging) {
  ScratchRpcDir dir;
  std::unique_ptr<rpc::RpcClient> client;
  rpc::ClientOptions options;
  options.connect_timeout_ms = 300;
  // No RPC directory, then a directory without the endpoint.
  EXPECT_EQ(rpc::RpcClient::Connect("ep", bidi_rpc::BiDiRpcSyntax(), options, &client),
            rpc::kServerUnavailable);
  rpc::RpcServer server;  // an endpoint that accepts connections but is never listened on
  ASSERT_EQ(server.UseProtseqEp("ncalrpc", 20, "ep"), rpc::kOk);
  EXPECT_EQ(rpc::RpcClient::Connect("other", bidi_rpc::BiDiRpcSyntax(), options, &client),
            rpc::kServerUnavailable);
  EXPECT_EQ(rpc::RpcClient::Connect("ep", bidi_rpc::BiDiRpcSyntax(), options, &client),
            rpc::kCallTimeout);
  EXPECT_FALSE(client);
}

TEST_F(ProtocolTest, AStubWriterThatChangesItsSizeFailsTheCallBeforeAnythingIsSent) {
  std::unique_ptr<rpc::RpcClient> client;
  ASSERT_EQ(rpc::RpcClient::Connect("test:{ep}", bidi_rpc::BiDiRpcSyntax(), {}, &client), rpc::kOk);
  bool read = false;
  const auto reader = [&](support::ByteReader) {
    read = true;
    return rpc::kOk;
  };
  // Measured at 20 bytes, then 24 written; then 20 measured and 16 written.
  for (size_t second : {24u, 16u}) {
    size_t pass = 0;
    const auto writer = [&](support::ByteWriter& w) {
      const std::vector<uint8_t> bytes(pass++ == 0 ? 20 : second, 0);
      w.PutBytes(bytes.data(), bytes.size());
    };
    EXPECT_EQ(client->Call(bidi_rpc::kOpBiDiIsConnected, writer, reader), rpc::kInvalidArgument);
    EXPECT_FALSE(read);
  }
  // Nothing reached the server: the connection serves the next call (a null handle is
  // answered with a context fault, not a broken stream).
  std::vector<uint8_t> out;
  EXPECT_EQ(client->Call(bidi_rpc::kOpBiDiIsConnected, HandleStub(ContextHandle{}), &out),
            rpc::kFaultContextMismatch);
}

// Helper process role: become nobody, connect to the socket given and try to bind.
int BindAsNobody(const std::string& socket_path) {
  const passwd* nobody = getpwnam("nobody");
  if (!nobody || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) {
    std::printf("no-setuid\n");
    return 0;
  }
  RawConnection conn(socket_path);
  if (!conn.connected()) {
    std::printf("no-connect\n");
    return 0;
  }
  std::printf(conn.Bind() ? "bound\n" : "refused\n");
  return 0;
}
const int kRoles = bidi_test::RunChildRoleIfAsked({{"bind-as-nobody", &BindAsNobody}});

TEST(RpcAccessTest, APeerOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to another user";
  ScratchRpcDir dir;
  FakeProcedures fake;
  TestServer server(fake, "ep");
  ASSERT_EQ(server.status(), rpc::kOk);
  // Let the other user reach the socket file, so that only the server's check stands.
  ASSERT_EQ(chmod(dir.root().c_str(), 0755), 0);
  ASSERT_EQ(chmod(dir.dir().c_str(), 0755), 0);
  ASSERT_EQ(chmod(server.socket_path().c_str(), 0777), 0);
  auto child = bidi_test::ChildProcess::Start("bind-as-nobody", server.socket_path());
  ASSERT_TRUE(child);
  EXPECT_EQ(child->ReadLine(30000).value_or("none"), "refused");
  // Root is let in.
  RawConnection conn(server.socket_path());
  EXPECT_TRUE(conn.Bind());
}

}  // namespace
}  // namespace bidi_rpc_test
