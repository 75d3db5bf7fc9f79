// The simulated controller answers from its description file through the real entry
// points, as the service calls them.
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "session/controller_library.h"
#include "tests/support_lib/sim_controller.h"

namespace {

using Pairs = std::vector<std::pair<std::u16string, std::u16string>>;

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The elements of a list filled by the library.
Pairs Elements(const QDObList& list) {
  Pairs pairs;
  for (QDObListNode* position = list.Head(); position != nullptr;) {
    auto* element = static_cast<QDKeyVal*>(QDObList::Next(position));
    pairs.emplace_back(element->Name(), element->Value());
  }
  return pairs;
}

// A loaded copy of the simulated library with its description, initialised when the
// description allows.
class SimControllerTest : public testing::Test {
 protected:
  // Loads a copy with this description; returns QDServerInitialize's status.
  intptr_t Start(const std::string& description) {
    sim_ = std::make_unique<bidi_test::SimController>(description);
    library_ = session::ControllerLibrary::Load(sim_->widePath());
    if (!library_) {
      ADD_FAILURE() << "cannot load the simulated controller";
      return -1;
    }
    exports_ = &library_->Exports();
    return exports_->Initialize(&context_);
  }
  bool Connect(const char16_t* address = u"10.0.0.1") {
    return exports_->Connect(&context_, address, &block_) >= 0;
  }
  void TearDown() override {
    if (exports_ != nullptr && context_ != nullptr) exports_->Terminate(&context_);
  }

  std::unique_ptr<bidi_test::SimController> sim_;
  std::unique_ptr<session::ControllerLibrary> library_;
  const ControllerExports* exports_ = nullptr;
  QDContext context_ = nullptr;
  QDConnectionBlock block_{};
};

TEST_F(SimControllerTest, ListsComeFromTheDescriptionInOrderAndAreReleased) {
  ASSERT_EQ(Start(R"({
    "features": [["Media Type", "Plain"], ["Duplex", "DuplexNoTumble"]],
    "installables": [["Tray3", "True"]],
    "defaults": [["Größe", "A4 ✓"]],
    "virtual_printers": {"Hold Queue": {"first": [["QDScale", "200"]],
                                        "second": [["Duplex", "None"], ["QDNote", "x"]]}}
  })"), 0);
  QDObList features, installables, defaults;
  // Nothing is answered before a connection.
  EXPECT_LT(exports_->GetFeaturesList(&context_, &block_, &features, 0), 0);
  ASSERT_TRUE(Connect());

  ASSERT_GE(exports_->GetFeaturesList(&context_, &block_, &features, 0), 0);
  EXPECT_EQ(Elements(features), (Pairs{{u"Media Type", u"Plain"}, {u"Duplex", u"DuplexNoTumble"}}));
  ASSERT_GE(exports_->GetInstallablesList(&context_, &block_, &installables, 0), 0);
  EXPECT_EQ(Elements(installables), (Pairs{{u"Tray3", u"True"}}));
  ASSERT_GE(exports_->GetMultipleDefaults(&context_, &block_, &defaults, 0), 0);
  EXPECT_EQ(Elements(defaults), (Pairs{{u"Größe", u"A4 ✓"}}));
  // The Free calls delete the elements (the leak checker of the sanitizer build would see
  // any left behind); the lists themselves stay the caller's.
  EXPECT_GE(exports_->FreeFeaturesList(&context_, &block_, &features), 0);
  EXPECT_GE(exports_->FreeInstallablesList(&context_, &block_, &installables), 0);
  EXPECT_GE(exports_->FreeMultipleDefaults(&context_, &block_, &defaults), 0);

  QDObList first, second;
  ASSERT_GE(exports_->GetVPAttributes(&context_, &block_, u"Hold Queue", &first, &second), 0);
  EXPECT_EQ(Elements(first), (Pairs{{u"QDScale", u"200"}}));
  EXPECT_EQ(Elements(second), (Pairs{{u"Duplex", u"None"}, {u"QDNote", u"x"}}));
  EXPECT_GE(exports_->FreeVPAttributes(&context_, &block_, &first, &second), 0);
  // A printer the description does not name has two empty lists.
  QDObList none1, none2;
  ASSERT_GE(exports_->GetVPAttributes(&context_, &block_, u"Other", &none1, &none2), 0);
  EXPECT_EQ(none1.Count() + none2.Count(), 0);

  EXPECT_GE(exports_->Disconnect(&context_, &block_), 0);
  EXPECT_LT(exports_->GetMultipleDefaults(&context_, &block_, &defaults, 0), 0);
}

TEST_F(SimControllerTest, EmailReadinessConnectRefusalAndFailingCalls) {
  ASSERT_EQ(Start(R"({"email_ready": true, "refuse_connect": ["192.0.2.1"],
                      "fail": ["QDServerGetInstallablesList"],
                      "delay_ms": {"QDServerGetEMailNotifyInfo": 5}})"), 0);
  EXPECT_FALSE(Connect(u"192.0.2.1"));
  ASSERT_TRUE(Connect(u"192.0.2.2"));
  QDEmailNotification info;
  ASSERT_GE(exports_->GetEMailNotifyInfo(&context_, &block_, &info, 0), 0);
  EXPECT_NE(info.ready, 0);
  QDObList features, installables;
  EXPECT_GE(exports_->GetFeaturesList(&context_, &block_, &features, 0), 0);
  EXPECT_LT(exports_->GetInstallablesList(&context_, &block_, &installables, 0), 0);
  EXPECT_EQ(installables.Count(), 0);
}

// A Get call that fails after appending some elements takes them back: the caller makes no
// Free call after a failure, so anything left would be lost (the sanitizer build's leak
// checker sees it) and the list would hold elements of a failed call.
TEST_F(SimControllerTest, AGetCallFailingPartWayHandsTheListsBackAsItFoundThem) {
  ASSERT_EQ(Start(R"({
    "features": [["Duplex", "None"], ["MediaType", "Plain"], ["InputSlot", "Tray1"]],
    "defaults": [["QDNote", "x"]],
    "virtual_printers": {"Queue": {"first": [["QDScale", "200"], ["Duplex", "None"]],
                                   "second": [["QDNote", "y"], ["QDNote", "z"]]}},
    "fail_after": {"QDServerGetFeaturesList": 2, "QDServerGetMultipleDefaults": 5,
                   "QDServerGetVPAttributes": 3}
  })"), 0);
  ASSERT_TRUE(Connect());
  // An element the caller had put there stays, untouched.
  QDKeyVal own(u"Own", u"kept");
  QDObList features;
  ASSERT_TRUE(features.Append(&own));
  EXPECT_LT(exports_->GetFeaturesList(&context_, &block_, &features, 0), 0);
  EXPECT_EQ(Elements(features), (Pairs{{u"Own", u"kept"}}));
  // Fewer elements than the limit: the call still fails, with nothing appended.
  QDObList defaults;
  EXPECT_LT(exports_->GetMultipleDefaults(&context_, &block_, &defaults, 0), 0);
  EXPECT_EQ(defaults.Count(), 0);
  // The first list filled and the second part-way: both are handed back empty, and they
  // take elements again afterwards.
  QDObList first, second;
  EXPECT_LT(exports_->GetVPAttributes(&context_, &block_, u"Queue", &first, &second), 0);
  EXPECT_EQ(first.Count() + second.Count(), 0);
  EXPECT_EQ(first.Head(), nullptr);
  QDKeyVal again(u"Again", u"1");
  ASSERT_TRUE(first.Append(&again));
  EXPECT_EQ(Elements(first), (Pairs{{u"Again", u"1"}}));
  // Calls without a limit are not affected.
  QDObList installables;
  EXPECT_GE(exports_->GetInstallablesList(&context_, &block_, &installables, 0), 0);
}

TEST_F(SimControllerTest, DiscoveryBytesInEachForm) {
  struct Case {
    std::string discovery;
    std::string bytes;
  } cases[] = {
      {R"({"text": "Büro"})", "B\xC3\xBCro"},
      {R"({"text": "Büro", "bom": true})", "\xEF\xBB\xBF" "B\xC3\xBCro"},
      {R"({"hex": "efbbbf00ff41"})", std::string("\xEF\xBB\xBF\x00\xFF\x41", 6)},
      {R"({"base64": "77u/QQ=="})", "\xEF\xBB\xBF" "A"},
      {R"({"text": ""})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.discovery);
    if (context_ != nullptr) exports_->Terminate(&context_);
    ASSERT_EQ(Start(R"({"discovery": )" + c.discovery + "}"), 0);
    uint32_t size = 1234;
    char* data = nullptr;
    ASSERT_GE(exports_->Discover(&context_, &size, &data, u"a", u"b", 7), 0);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(data, size), c.bytes);
    EXPECT_GE(exports_->FreeDiscover(&context_, &data), 0);
    EXPECT_EQ(data, nullptr);
  }
}

TEST_F(SimControllerTest, FetchCopiesThePrinterDescriptionAndLogsCalls) {
  ASSERT_EQ(Start(R"({"ppd": "served.ppd", "call_log": "calls.log"})"), 0);
  std::ofstream(sim_->File("served.ppd")) << "*PPD-Adobe: \"4.3\"\n";
  ASSERT_TRUE(Connect());
  const std::string target = sim_->File("fetched.ppd");
  ASSERT_GE(exports_->GetPPD(&context_, &block_, Wide(target).c_str()), 0);
  EXPECT_EQ(bidi_test::ReadFileText(target), "*PPD-Adobe: \"4.3\"\n");
  EXPECT_LT(exports_->GetPPD(&context_, &block_, Wide(sim_->File("no/such/dir.ppd")).c_str()), 0);
  EXPECT_EQ(bidi_test::ReadFileText(sim_->File("calls.log")),
            "QDServerInitialize\nQDServerConnect 10.0.0.1\nQDServerGetPPD " + target +
                "\nQDServerGetPPD " + sim_->File("no/such/dir.ppd") + "\n");
}

TEST_F(SimControllerTest, AMissingOrMalformedDescriptionFailsInitialisationWithAMessage) {
  struct Case {
    std::string description;  // empty: no file
    std::string message;
  } cases[] = {
      {"", "cannot read the controller description"},
      {"{\"features\": [[\"a\", \"b\"]", "malformed controller description"},
      {R"({"feature": []})", "unknown member \"feature\""},
      {R"({"features": [["a"]]})", "[name, value] pairs"},
      {R"({"fail": ["QDServerFly"]})", "not an entry point"},
      {R"({"fail_after": {"QDServerGetPPD": 1}})", "not a Get call that fills lists"},
      {R"({"discovery": {"hex": "abc"}})", "not hexadecimal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    testing::internal::CaptureStderr();
    EXPECT_LT(Start(c.description), 0);
    const std::string error = testing::internal::GetCapturedStderr();
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_NE(error.find(sim_->descriptionPath()), std::string::npos) << error;
    EXPECT_EQ(context_, nullptr);
  }
}

TEST_F(SimControllerTest, TheEnvironmentNamesAnotherDescription) {
  bidi_test::SimController other(R"({"email_ready": true})");
  ASSERT_EQ(setenv("BIDI_SIM_CONTROLLER", other.descriptionPath().c_str(), 1), 0);
  const intptr_t status = Start(R"({"email_ready": false})");
  unsetenv("BIDI_SIM_CONTROLLER");
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(Connect());
  QDEmailNotification info;
  ASSERT_GE(exports_->GetEMailNotifyInfo(&context_, &block_, &info, 0), 0);
  EXPECT_EQ(info.ready, 1);
}

}  // namespace
