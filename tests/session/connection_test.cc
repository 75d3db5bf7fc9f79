// A printer session against the scripted controller: its request queue and worker, its
// connection, its data text and its description fetch.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "session/bidi_connection.h"
#include "session/held_configuration.h"
#include "support/sleep.h"
#include "tests/session/fake_controller.h"
#include "tests/support_lib/wait_until.h"

namespace {

using session::CBiDiConnection;
using namespace session_test;

// Waits for a call held at a gate; generous, for a loaded machine.
constexpr uint32_t kGateWaitMs = 60000;

class ConnectionTest : public ::testing::Test {
 protected:
  std::unique_ptr<CBiDiConnection> Open(const std::u16string& address = u"printer-1") {
    return std::make_unique<CBiDiConnection>(host, ppd.c_str(), address.c_str(), u"vp-1");
  }

  FakeController fake;
  TestHost host{fake};
  ScratchDescriptions scratch;
  const std::u16string ppd = scratch.Copy("controller_keys.ppd");
};

TEST_F(ConnectionTest, TwoFeaturesRequestsQueuedBeforeTheFirstEndsRunOnce) {
  fake.ScriptFor(u"printer-1").featuresList = {{u"Duplex", u"DuplexNoTumble"}};
  fake.featuresGate.Close();
  auto session = Open();
  session->Request(session::BIDI_REQ_FEATURES);
  ASSERT_TRUE(fake.featuresGate.entered.WaitFor(kGateWaitMs));
  session->Request(session::BIDI_REQ_FEATURES);
  EXPECT_EQ(session->QueuedOperations(), 2u);
  fake.featuresGate.Open();

  uint32_t count = 0;
  auto text = session->GetDataText(session::BIDI_REQ_FEATURES, &count);
  EXPECT_EQ(PairsOf(text.get()), std::vector<std::string>{"*Duplex=DuplexNoTumble"});
  EXPECT_EQ(fake.calls(kGetFeatures), 1);
  // Both operations were signalled by the one run: waiting for the whole queue returns.
  EXPECT_EQ(session->WaitFor(0), 0);
  EXPECT_EQ(session->QueuedOperations(), 0u);
}

TEST_F(ConnectionTest, RequestSharingADoneBitIsIgnored) {
  auto session = Open();
  ASSERT_EQ(session->IsConnected(nullptr), 1);
  // The connect operation may still be queued (signalled): its bit was done first.
  const size_t queued = session->QueuedOperations();
  session->Request(session::BIDI_REQ_CONNECT | session::BIDI_REQ_FEATURES);
  EXPECT_EQ(session->QueuedOperations(), queued);
  session->Request(0);
  EXPECT_EQ(session->QueuedOperations(), queued);
  session->Request(session::BIDI_REQ_FEATURES);
  EXPECT_EQ(session->QueuedOperations(), queued + 1);
  EXPECT_EQ(session->WaitFor(session::BIDI_REQ_FEATURES), 1);
  EXPECT_EQ(fake.calls(kConnect), 1);
}

TEST_F(ConnectionTest, DataOfNoRequestWaitsForTheQueueAndIsNull) {
  auto session = Open();
  session->Request(session::BIDI_REQ_FEATURES);
  uint32_t count = 77;
  EXPECT_EQ(session->GetDataText(0, &count), nullptr);
  EXPECT_EQ(count, 77u);
  // The queue was waited for and emptied.
  EXPECT_EQ(session->QueuedOperations(), 0u);
  EXPECT_EQ(session->doneMask(), session::BIDI_REQ_CONNECT | session::BIDI_REQ_FEATURES);
}

TEST_F(ConnectionTest, FeaturesTextHoldsThePairsInKeySlotOrderWithTheirCount) {
  Script& script = fake.ScriptFor(u"printer-1");
  script.featuresList = {{u"QDNote", u"first"},
                         {u"Media Type", u"Glossy"},
                         {u"Duplex", u"DuplexNoTumble"},
                         {u"QDNote", u"second note"}};  // replaces the first
  script.installablesList = {{u"Tray3", u"True"}};
  script.defaultsList = {{u"Duplex", u"None"}};  // another request: not shown
  auto session = Open();
  ASSERT_EQ(session->Collect(session::BIDI_REQ_DEFAULTS, nullptr), 0);  // runs, no target

  uint32_t count = 0;
  auto text = session->GetDataText(session::BIDI_REQ_FEATURES, &count);
  ASSERT_NE(text, nullptr);
  const std::vector<std::string> pairs = PairsOf(text.get());
  EXPECT_EQ(pairs.size(), 4u);

  // Each pair is keyword, NUL, value, NUL, NUL; one NUL ends the text.
  uint32_t expectedCount = 1;
  std::vector<int32_t> slots;
  {
    session::HeldConfiguration configuration(ppd.c_str());
    ASSERT_NE(configuration.get(), nullptr);
    config::Pool* pool = configuration.get()->GetPool();
    for (const std::string& pair : pairs) {
      const std::string keyword = pair.substr(0, pair.find('='));
      expectedCount += static_cast<uint32_t>(pair.size()) + 2;  // '=' stands for one NUL
      slots.push_back(pool->Find(std::u16string(keyword.begin(), keyword.end()).c_str()).value());
    }
  }
  EXPECT_TRUE(std::is_sorted(slots.begin(), slots.end()));
  EXPECT_EQ(count, expectedCount);
  EXPECT_EQ(text[count - 1], u'\0');
  EXPECT_EQ(text[count - 2], u'\0');
  std::vector<std::string> sorted = pairs;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"*Duplex=DuplexNoTumble", "*MediaType=Glossy",
                                              "*QDNote=second note", "*Tray3=True"}));
}

TEST_F(ConnectionTest, IsConnectedComparesTheAddressWithoutCase) {
  auto session = Open(u"Printer-One.Example");
  EXPECT_EQ(session->IsConnected(u"printer-one.EXAMPLE"), 1);
  EXPECT_EQ(session->IsConnected(u"Printer-One.Example"), 1);
  EXPECT_EQ(session->IsConnected(u"printer-two"), 0);
  EXPECT_EQ(session->IsConnected(u"Printer-One.Exampl"), 0);
  EXPECT_EQ(session->IsConnected(nullptr), 1);
  EXPECT_EQ(fake.calls(kConnect), 1);
}

TEST_F(ConnectionTest, RefusedConnectionNeverCallsTheLibraryAgain) {
  fake.ScriptFor(u"printer-1").connect = -1;
  {
    auto session = Open();
    EXPECT_EQ(session->IsConnected(nullptr), 0);
    EXPECT_EQ(session->state(), session::ConnectFailed);
    uint32_t count = 0;
    EXPECT_EQ(session->GetDataText(session::BIDI_REQ_ALL, &count), nullptr);
    session->Request(session::BIDI_REQ_EMAIL);
    EXPECT_EQ(session->GetDataText(session::BIDI_REQ_EMAIL, &count), nullptr);
    EXPECT_EQ(session->IsConnected(nullptr), 0);
    EXPECT_EQ(session->FetchPPD(u"/tmp/fetched.ppd"), 0);
    EXPECT_EQ(session->doneMask(), 0u);
  }
  EXPECT_EQ(fake.calls(kConnect), 1);
  for (Call call : {kDisconnect, kGetFeatures, kGetInstallables, kGetEmail, kGetDefaults, kGetVP,
                    kGetPPD}) {
    EXPECT_EQ(fake.calls(call), 0) << "call " << call;
  }
}

TEST_F(ConnectionTest, LibraryThatCannotBeInitialisedIsTriedAgainLater) {
  fake.initializeResult = -1;
  auto session = Open();
  EXPECT_EQ(session->IsConnected(nullptr), 0);
  EXPECT_EQ(session->state(), session::NotConnected);
  EXPECT_EQ(fake.calls(kConnect), 0);
  fake.initializeResult = 0;
  EXPECT_EQ(session->IsConnected(nullptr), 1);
  EXPECT_EQ(fake.calls(kInitialize), 2);
  EXPECT_EQ(fake.calls(kConnect), 1);
}

TEST_F(ConnectionTest, SessionWithoutLibraryAnswersNothing) {
  TestHost noLibrary(fake, /*withLibrary=*/false);
  CBiDiConnection session(noLibrary, ppd.c_str(), u"printer-1", u"vp-1");
  EXPECT_EQ(session.IsConnected(nullptr), 0);
  uint32_t count = 0;
  EXPECT_EQ(session.GetDataText(session::BIDI_REQ_FEATURES, &count), nullptr);
  EXPECT_EQ(session.FetchPPD(u"/tmp/fetched.ppd"), 0);
}

TEST_F(ConnectionTest, OneFetchPerSessionAndItsOutcomeIsKept) {
  for (intptr_t result : {intptr_t{0}, intptr_t{-5}}) {
    SCOPED_TRACE(result);
    const std::u16string address = result == 0 ? u"good" : u"bad";
    fake.ScriptFor(address).ppd = result;
    const int before = fake.calls(kGetPPD);
    auto session = Open(address);
    const int outcome = result == 0 ? 1 : 0;
    EXPECT_EQ(session->FetchPPD(u"/tmp/first.ppd"), outcome);
    EXPECT_EQ(session->FetchPPD(u"/tmp/second.ppd"), 0);
    EXPECT_EQ(session->StartGetPPD(u"/tmp/second.ppd"), 0);
    EXPECT_EQ(session->FetchPPD(u"/tmp/first.ppd"), outcome);
    EXPECT_EQ(session->StartGetPPD(u"/tmp/first.ppd"), 1);
    EXPECT_EQ(session->FetchPPD(u"/tmp/FIRST.ppd"), 0);  // paths compare exactly
    EXPECT_EQ(fake.calls(kGetPPD), before + 1);
  }
}

TEST_F(ConnectionTest, DestroyingASessionWaitsForItsFetchBeforeDisconnecting) {
  fake.ppdGate.Close();
  auto session = Open();
  ASSERT_EQ(session->StartGetPPD(u"/tmp/fetched.ppd"), 1);
  ASSERT_TRUE(fake.ppdGate.entered.WaitFor(kGateWaitMs));
  std::thread closer([&session] { session.reset(); });
  // Give a destructor that would not wait the chance to disconnect first.
  support::SleepMs(50);
  fake.ppdGate.Open();
  closer.join();
  EXPECT_EQ(fake.log(), (std::vector<std::string>{"Connect", "GetPPD begins", "GetPPD ends",
                                                  "Disconnect"}));
}

TEST_F(ConnectionTest, FetchAndWorkerConnectingAtOnceConnectOnce) {
  fake.connectGate.Close();
  auto session = Open();
  session->Request(session::BIDI_REQ_FEATURES);
  ASSERT_TRUE(fake.connectGate.entered.WaitFor(kGateWaitMs));
  int started = -1;
  std::thread fetcher([&] { started = session->StartGetPPD(u"/tmp/fetched.ppd"); });
  // Give a fetch that would not wait for the worker's connect the chance to connect too.
  support::SleepMs(50);
  fake.connectGate.Open();
  fetcher.join();
  EXPECT_EQ(started, 1);
  EXPECT_EQ(session->WaitFor(session::BIDI_REQ_FEATURES), 1);
  EXPECT_EQ(fake.calls(kConnect), 1);
}

TEST_F(ConnectionTest, DestroyingASessionRunsItsQueuedVirtualPrinterRequest) {
  fake.connectGate.Close();
  auto session = Open();
  session->Request(session::BIDI_REQ_FEATURES);
  ASSERT_TRUE(fake.connectGate.entered.WaitFor(kGateWaitMs));
  session->Request(session::BIDI_REQ_VP_FIRST);
  std::thread closer([&session] { session.reset(); });
  fake.connectGate.Open();
  closer.join();
  // The virtual-printer request queued behind the running one ran before the worker
  // stopped; then the session disconnected.
  EXPECT_EQ(fake.calls(kGetFeatures), 1);
  EXPECT_EQ(fake.calls(kGetVP), 1);
  EXPECT_EQ(fake.calls(kDisconnect), 1);
}

}  // namespace

namespace {

using bidi_test::WaitUntil;

// --- The worker's life and the failure record.

TEST_F(ConnectionTest, WorkerEndsWhenTheQueueIsEmptyAndRequestsQueuedAsItEndsAreRun) {
  auto session = Open();
  ASSERT_EQ(session->IsConnected(nullptr), 1);
  // Idle: no worker holds on.
  EXPECT_TRUE(WaitUntil([&] { return !session->WorkerRunning(); }));
  // Each round queues while the last worker may be deciding to end; a request that no
  // worker picked up would never be signalled and WaitFor would not return.
  for (int round = 0; round < 2000; ++round) {
    session->QueueOperation(0x40);  // a bit without an operation: run and signalled at once
    ASSERT_EQ(session->WaitFor(0x40), 0);
  }
  EXPECT_TRUE(WaitUntil([&] { return !session->WorkerRunning(); }));
}

TEST_F(ConnectionTest, StatusTellsDoneFromFailedAndWhy) {
  fake.ScriptFor(u"printer-1").features = -1;
  fake.ScriptFor(u"printer-1").emailReady = 1;
  fake.ScriptFor(u"refused").connect = -1;
  auto session = Open();
  const uint32_t asked = session::BIDI_REQ_FEATURES | session::BIDI_REQ_EMAIL;
  EXPECT_EQ(session->GetDataText(asked, nullptr), nullptr);
  session::RequestStatus status = session->Status(session::BIDI_REQ_ALL);
  EXPECT_EQ(status.done, session::BIDI_REQ_CONNECT | session::BIDI_REQ_EMAIL);
  EXPECT_EQ(status.failed, session::BIDI_REQ_FEATURES);
  EXPECT_EQ(status.notConnected, 0u);  // the controller's call failed
  EXPECT_EQ(status.notRun, 0u);
  // Asked about less, told about less.
  EXPECT_EQ(session->Status(session::BIDI_REQ_EMAIL).failed, 0u);

  // A session that cannot connect: every bit failed for that reason.
  auto refused = Open(u"refused");
  EXPECT_EQ(refused->GetDataText(asked, nullptr), nullptr);
  status = refused->Status(session::BIDI_REQ_ALL);
  EXPECT_EQ(status.done, 0u);
  EXPECT_EQ(status.failed, asked);  // the connect bit was not asked for
  EXPECT_EQ(status.notConnected, status.failed);
}

TEST_F(ConnectionTest, ABitThatSucceedsWhenAskedAgainIsNoLongerFailed) {
  fake.ScriptFor(u"printer-1").defaults = -1;
  auto session = Open();
  session->Request(session::BIDI_REQ_DEFAULTS);
  EXPECT_EQ(session->WaitFor(session::BIDI_REQ_DEFAULTS), 0);
  EXPECT_EQ(session->Status(session::BIDI_REQ_DEFAULTS).failed, session::BIDI_REQ_DEFAULTS);
  fake.ScriptFor(u"printer-1").defaults = 0;
  session->Request(session::BIDI_REQ_DEFAULTS);
  EXPECT_EQ(session->WaitFor(session::BIDI_REQ_DEFAULTS), 1);
  const session::RequestStatus status = session->Status(session::BIDI_REQ_DEFAULTS);
  EXPECT_EQ(status.done, session::BIDI_REQ_DEFAULTS);
  EXPECT_EQ(status.failed, 0u);
}

}  // namespace
