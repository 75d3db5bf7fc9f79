// Twenty sessions on two printer descriptions, each used from a thread of its own at the
// same time: every session gets exactly its own controller's answers. Meant to run under
// the thread sanitizer as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "session/bidi_connection.h"
#include "tests/session/fake_controller.h"

namespace {

using session::CBiDiConnection;
using namespace session_test;

constexpr int kSessions = 20;

// Copies each char into one UTF-16 unit, which is right only for ASCII; the texts passed in here
// are all ASCII.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// What session i's controller answers, and what its session must show for it.
struct Expected {
  // Each list holds "keyword=value" strings in sorted order, because Data() sorts what the session
  // returns before the two are compared.
  std::vector<std::string> features;
  std::vector<std::string> defaults;
  std::vector<std::string> vpFirst;
};

// Fills the script for session i and returns the pairs that must come out of it. With corpus set
// and i = 7 that is Duplex None, media[1] = Thick, DryTime 8 and, since 7 % 3 is 1, a bypass tray
// of True.
Expected ScriptSession(int i, bool corpus, Script& script) {
  Expected expected;
  const std::string duplex = i % 2 == 0 ? "DuplexNoTumble" : "None";
  script.featuresList.push_back({u"Duplex", Wide(duplex)});
  // Left out of both expected lists, so the exact comparison fails if this key reaches the
  // features text.
  script.featuresList.push_back({u"Bogus Key", u"1"});
  if (corpus) {
    const char* media[] = {"Plain", "Thick", "Postcard", "InkjetPlainPaper", "InkjetPostCard",
                           "Glossy"};
    const std::string dryTime = std::to_string(1 + i % 20);
    script.featuresList.push_back({u"Media Type", Wide(media[i % 6])});
    script.featuresList.push_back({u"DryTime", Wide(dryTime)});
    script.installablesList.push_back({u"OptionMultiBypassTray", i % 3 ? u"True" : u"False"});
    // Installables answers are expected in the features text too, under the same request bit.
    expected.features = {"*DryTime=" + dryTime, "*Duplex=" + duplex,
                         std::string("*MediaType=") + media[i % 6],
                         std::string("*OptionMultiBypassTray=") + (i % 3 ? "True" : "False")};
    script.defaultsList.push_back({u"Resolution", i % 2 ? u"300x300dpi" : u"600x600dpi"});
    expected.defaults = {std::string("*Resolution=") + (i % 2 ? "300x300dpi" : "600x600dpi")};
  } else {
    const std::string note = "session " + std::to_string(i);
    script.featuresList.push_back({u"QDNote", Wide(note)});
    script.installablesList.push_back({u"Tray3", i % 3 ? u"True" : u"False"});
    expected.features = {"*Duplex=" + duplex, "*QDNote=" + note,
                         std::string("*Tray3=") + (i % 3 ? "True" : "False")};
    const std::string port = std::to_string(1000 + i);
    script.defaultsList.push_back({u"LDAP_port", Wide(port)});
    // Only the port is scripted, 1004 for i = 4; the other two pairs must appear without an answer
    // from the controller.
    expected.defaults = {"*LDAP_enable=False", "*LDAP_port=" + port,
                         "*LDAP_server=ldap.example.com"};
  }
  script.vpFirst.push_back({u"Duplex", Wide(duplex)});
  expected.vpFirst = {"*Duplex=" + duplex};
  // Halving first makes the value alternate among the even sessions, the ones that check it: 0, 1,
  // 0, 1 for i = 0, 2, 4, 6.
  script.emailReady = (i / 2) % 2;
  return expected;
}

// The text returned by GetDataText lives until the end of the full expression, long enough for
// PairsOf to build its own strings.
std::vector<std::string> Data(CBiDiConnection& session, uint32_t what) {
  uint32_t count = 0;
  std::vector<std::string> pairs = PairsOf(session.GetDataText(what, &count).get());
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

TEST(SessionConcurrencyTest, TwentySessionsOnTwoDescriptionsKeepTheirOwnAnswers) {
  FakeController fake;
  TestHost host(fake);
  ScratchDescriptions scratch;
  const std::u16string descriptions[2] = {scratch.Copy("controller_keys.ppd"),
                                          scratch.Copy("Ricoh-GX_E3350N_PXL.ppd")};
  std::vector<Expected> expected;
  for (int i = 0; i < kSessions; ++i) {
    // All scripts and expectations are complete before a thread starts; the threads only read
    // expected.
    expected.push_back(ScriptSession(i, i % 2 == 1, fake.ScriptFor(Wide("printer-" + std::to_string(i)))));
  }

  // Holds every thread until all sessions are constructed, so their requests overlap. The count
  // must equal the number of threads, or none gets past the wait.
  std::latch start(kSessions);
  std::vector<std::thread> threads;
  for (int i = 0; i < kSessions; ++i) {
    // The index is captured by value because the loop goes on changing it; the objects captured by
    // reference outlive the threads, which are joined below.
    threads.emplace_back([&, i] {
      const std::u16string address = Wide("printer-" + std::to_string(i));
      auto session = std::make_unique<CBiDiConnection>(host, descriptions[i % 2].c_str(),
                                                       address.c_str(), u"vp");
      start.arrive_and_wait();
      session->Request(session::BIDI_REQ_FEATURES | session::BIDI_REQ_DEFAULTS);
      EXPECT_EQ(session->IsConnected(Wide("PRINTER-" + std::to_string(i)).c_str()), 1) << i;
      EXPECT_EQ(Data(*session, session::BIDI_REQ_FEATURES), expected[i].features) << i;
      EXPECT_EQ(Data(*session, session::BIDI_REQ_DEFAULTS), expected[i].defaults) << i;
      // Not requested beforehand: asking for the data has to queue the request and wait for it.
      EXPECT_EQ(Data(*session, session::BIDI_REQ_VP_FIRST), expected[i].vpFirst) << i;
      const std::vector<std::string> email = Data(*session, session::BIDI_REQ_EMAIL);
      if (i % 2 == 0) {
        EXPECT_EQ(email, std::vector<std::string>{(i / 2) % 2 ? "*BIDI_EmailReady=Yes"
                                                              : "*BIDI_EmailReady=No"}) << i;
      } else {
        EXPECT_TRUE(email.empty()) << i;  // the corpus description has no e-mail key
      }
      EXPECT_EQ(session->FetchPPD(u"/tmp/fetched.ppd"), 1) << i;
      session->Request(session::BIDI_REQ_VP_SECOND);  // still queued, maybe, at the end
    });
  }
  // Each session is destroyed as its thread's function ends, so the disconnect count is final only
  // after the joins.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(fake.calls(kConnect), kSessions);
  EXPECT_EQ(fake.calls(kDisconnect), kSessions);
  EXPECT_EQ(fake.calls(kGetPPD), kSessions);
}

}  // namespace
