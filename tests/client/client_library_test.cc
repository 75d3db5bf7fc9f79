// The client library's C functions against a test server that serves fake procedures on
// the endpoint of a made-up controller library, and its service start against stand-in
// service programs: the registration it keeps in the shared registry, the text forms of
// the results, and the failures it reports.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/bidi_client.h"
#include "platform/tick.h"
#include "rpc/pdu.h"
#include "rpc/rpc_dir.h"
#include "rpc/socket_io.h"
#include "service/bidi_share.h"
#include "support/auto_mutex.h"
#include "tests/rpc/rpc_fixture.h"
#include "tests/support_lib/sim_controller.h"

namespace {

using bidi_rpc_test::FakeProcedures;
using bidi_rpc_test::ScratchRpcDir;
using bidi_rpc_test::TestServer;

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() { unsetenv(name_); }

 private:
  const char* name_;
};

class ClientLibraryTest : public ::testing::Test {
 protected:
  ClientLibraryTest() {
    static std::atomic<int> serial{0};
    base_ = "client-test-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    library_ = "/nowhere/" + base_ + ".so";
    endpoint_ = base_ + ":{01581BEB-3E9F-4a55-9C8B-E3EF66344B5E}";
    const std::u16string wide(library_.begin(), library_.end());
    registry_ = std::make_unique<service::CBiDiShare>(service::kRegistryGuid, wide.c_str());
  }

  uint32_t Registered() {
    support::AutoLock hold(registryMutex_);
    return registry_->RegisteredClientCount();
  }

  BiDiClientSession* Open(const char* ppd = "/p/x.ppd") {
    return BiDiClientOpenU8(library_.c_str(), ppd, "10.0.0.7", "Printer");
  }

  // A stand-in service program: a shell script in the scratch folder.
  std::string Script(const std::string& body) {
    const std::string path = rpc_dir_.root() + "/service.sh";
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0700);
    return path;
  }

  ScratchRpcDir rpc_dir_;
  std::string base_;
  std::string library_;
  std::string endpoint_;
  std::unique_ptr<service::CBiDiShare> registry_;
  support::AutoMutex registryMutex_{service::kRegistryMutexName};
};

TEST_F(ClientLibraryTest, RegistersWhileSessionsAreOpenAndRecordsActivity) {
  FakeProcedures procedures;
  TestServer server(procedures, endpoint_);
  ASSERT_EQ(server.status(), rpc::kOk);

  BiDiClientSession* first = Open();
  ASSERT_NE(first, nullptr) << BiDiClientLastErrorText();
  BiDiClientSession* second = Open();
  ASSERT_NE(second, nullptr) << BiDiClientLastErrorText();
  EXPECT_EQ(Registered(), 2u);

  // Every call records activity.
  registry_->SetLastActivityTick(0);
  EXPECT_EQ(BiDiClientRequest(first, BIDI_REQUEST_FEATURES | BIDI_REQUEST_VP2), 1);
  EXPECT_NE(registry_->LastActivityTick(), 0u);
  EXPECT_LT(platform::TickCount() - registry_->LastActivityTick(), 60000u);
  ASSERT_EQ(procedures.requests().size(), 1u);
  EXPECT_EQ(procedures.requests()[0].second, 0x22);

  BiDiClientClose(&first);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(Registered(), 1u);
  BiDiClientClose(&second);
  EXPECT_EQ(Registered(), 0u);
  EXPECT_TRUE(bidi_rpc_test::WaitUntil([&] { return procedures.total_closes() == 2; }));
}

TEST_F(ClientLibraryTest, ResultsInBothTextForms) {
  FakeProcedures procedures;
  TestServer server(procedures, endpoint_);
  ASSERT_EQ(server.status(), rpc::kOk);
  BiDiClientSession* session = Open();
  ASSERT_NE(session, nullptr) << BiDiClientLastErrorText();

  procedures.get_data = {u'*', u'D', 0, u'\u00e9', 0, 0};
  uint32_t count = 0;
  char16_t* wide = nullptr;
  ASSERT_EQ(BiDiClientGetDataW(session, BIDI_REQUEST_ALL, &count, &wide), 1);
  EXPECT_EQ(std::u16string(wide, count), std::u16string(u"*D\0\u00e9\0\0", 6));
  BiDiClientFree(wide);
  size_t size = 0;
  char* text = nullptr;
  ASSERT_EQ(BiDiClientGetDataU8(session, BIDI_REQUEST_ALL, &size, &text), 1);
  EXPECT_EQ(std::string(text, size), std::string("*D\0\xC3\xA9\0\0", 7));
  BiDiClientFree(text);
  // Nothing delivered: 0 with nothing handed out, and no error of the library's own.
  EXPECT_EQ(BiDiClientGetDataU8(session, 0, &size, &text), 0);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(BiDiClientLastError(), BIDI_CLIENT_OK);

  EXPECT_EQ(BiDiClientIsConnected(session), 1);
  EXPECT_EQ(BiDiClientIsConnectedToU8(session, "10.0.0.7"), 1);
  EXPECT_EQ(BiDiClientIsConnectedToW(session, u"10.0.0.8"), 0);

  // The fake's discovery result: "é", "A" and one unit of padding for three bytes.
  ASSERT_EQ(BiDiClientDiscoverW(session, u"a", u"b", 66, &count, &wide), 1);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(std::u16string(wide, count), std::u16string(u"\u00e9A\0", 3));
  BiDiClientFree(wide);
  ASSERT_EQ(BiDiClientDiscoverU8(session, "a", "b", 66, &size, &text), 1);
  EXPECT_EQ(size, 3u);
  EXPECT_STREQ(text, "\xC3\xA9" "A");
  BiDiClientFree(text);
  EXPECT_EQ(procedures.last_discover, u"a|b|B");
  EXPECT_EQ(BiDiClientStartDiscoverU8(session, "a", "b", 66), 1);

  EXPECT_EQ(BiDiClientGetPPDU8(session, "/ok"), 1);
  EXPECT_EQ(BiDiClientStartGetPPDW(session, u"/ok"), 1);
  EXPECT_EQ(BiDiClientGetPPDU8(session, "/elsewhere"), 0);
  EXPECT_EQ(BiDiClientLastError(), BIDI_CLIENT_OK);
  BiDiClientClose(&session);
}

TEST_F(ClientLibraryTest, RefusedOpenLeavesNoRegistration) {
  FakeProcedures procedures;
  TestServer server(procedures, endpoint_);
  ASSERT_EQ(server.status(), rpc::kOk);
  EXPECT_EQ(Open(""), nullptr);  // the fake opens no session for an empty path
  EXPECT_EQ(BiDiClientLastError(), BIDI_CLIENT_OPEN_REFUSED);
  EXPECT_EQ(Registered(), 0u);
  EXPECT_EQ(BiDiClientOpenU8(library_.c_str(), nullptr, "a", "b"), nullptr);
  EXPECT_EQ(BiDiClientLastError(), BIDI_CLIENT_INVALID_ARGUMENT);
  EXPECT_EQ(BiDiClientRequest(nullptr, 1), 0);
  EXPECT_EQ(BiDiClientLastError(), BIDI_CLIENT_INVALID_ARGUMENT);
}

// A service on its way out when this client arrives: it takes the connection and the
// bind, then drops the connection at the first call, once a service that stays has taken
// the endpoint. The client opens its session with the one that stays.
TEST_F(ClientLibraryTest, AConnectionDroppedBeforeTheOpenIsMadeAgain) {
  std::string directory;
  ASSERT_EQ(rpc::EnsureRpcDirectory(&directory), rpc::kOk);
  const std::string path = directory + "/" + endpoint_;
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);

  FakeProcedures procedures;
  std::unique_ptr<TestServer> staying;
  std::thread leaving([&] {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    rpc::FragmentReader reader;
    std::vector<uint8_t> fragment;
    rpc::PduHeader header;
    rpc::BindPdu bind;
    if (fd >= 0 && reader.Read(fd, &fragment, &header) == rpc::ReadResult::kOk &&
        rpc::DecodeBind(support::ByteReader(fragment.data(), fragment.size()), &bind) &&
        !bind.contexts.empty() && !bind.contexts[0].transfer_syntaxes.empty()) {
      rpc::BindAckPdu ack;
      ack.max_xmit_frag = ack.max_recv_frag = 4280;
      ack.results.push_back({rpc::kResultAcceptance, 0, bind.contexts[0].transfer_syntaxes[0]});
      rpc::WriteAll(fd, rpc::EncodeBindAck(rpc::kPduBindAck, header.call_id, ack));
      reader.Read(fd, &fragment, &header);  // the open
    }
    close(listener);
    unlink(path.c_str());
    staying = std::make_unique<TestServer>(procedures, endpoint_);
    if (fd >= 0) close(fd);
  });
  BiDiClientSession* session = Open();
  leaving.join();
  ASSERT_NE(session, nullptr) << BiDiClientLastErrorText();
  EXPECT_EQ(Registered(), 1u);
  BiDiClientClose(&session);
  EXPECT_EQ(Registered(), 0u);
}

TEST_F(ClientLibraryTest, ServiceStartFailures) {
  {
    ScopedEnv service("BIDI_SERVICE", rpc_dir_.root() + "/no-such-service");
    EXPECT_EQ(Open(), nullptr);
    EXPECT_EQ(BiDiClientLastError(), BIDI_CLIENT_NO_SERVICE_PROGRAM);
    EXPECT_NE(std::string(BiDiClientLastErrorText()).find("no-such-service"), std::string::npos);
  }
  {
    // A program that ends at once without publishing the endpoint: the library was refused.
    ScopedEnv service("BIDI_SERVICE", Script("exit 0"));
    EXPECT_EQ(Open(), nullptr);
    EXPECT_EQ(BiDiClientLastError(), BIDI_CLIENT_SERVICE_EXITED);
    // It was started with the library's name as given, its output going to the log.
    const std::string log = bidi_test::ReadFileText(rpc_dir_.dir() + "/" + endpoint_ + ".log");
    EXPECT_NE(log.find("starting " + rpc_dir_.root() + "/service.sh " + library_), std::string::npos)
        << log;
  }
  {
    // A program that never publishes it: a time-out, and the program is stopped.
    const std::string pid_file = rpc_dir_.root() + "/pid";
    ScopedEnv service("BIDI_SERVICE", Script("echo $$ > " + pid_file + "\nexec sleep 120"));
    ScopedEnv timeout("BIDI_START_TIMEOUT_MS", "300");
    EXPECT_EQ(Open(), nullptr);
    EXPECT_EQ(BiDiClientLastError(), BIDI_CLIENT_START_TIMEOUT);
    const pid_t pid = std::atoi(bidi_test::ReadFileText(pid_file).c_str());
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(bidi_rpc_test::WaitUntil([&] {
      const std::string stat = bidi_test::ReadFileText("/proc/" + std::to_string(pid) + "/stat");
      return stat.empty() || stat.find(") Z") != std::string::npos;
    }));
  }
  EXPECT_EQ(Registered(), 0u);
  {
    // An RPC directory so deep that the endpoint's path cannot be a socket address: the
    // error says so instead of giving a bare status.
    ScopedEnv deep("BIDI_RPC_DIR", rpc_dir_.root() + "/" + std::string(100, 'd'));
    EXPECT_EQ(Open(), nullptr);
    EXPECT_EQ(BiDiClientLastError(), BIDI_CLIENT_UNAVAILABLE);
    EXPECT_NE(std::string(BiDiClientLastErrorText()).find("choose a shorter RPC directory"),
              std::string::npos)
        << BiDiClientLastErrorText();
  }
}

}  // namespace
