// The query operations: what each asks the controller and which key settings its answer
// becomes, on a description of our own and on one of the printer-description corpus.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "session/bidi_connection.h"
#include "session/convert_list.h"
#include "tests/session/fake_controller.h"

namespace {

using session::CBiDiConnection;
using namespace session_test;

// Members are built in the order declared and destroyed in reverse. The host refers to the fake,
// and the copied descriptions need the scratch folder, so both come after what they use. The fake
// goes last, when its destructor checks that every list element was handed back; sessions are
// locals of the test bodies and are gone by then.
class QueriesTest : public ::testing::Test {
 protected:
  std::unique_ptr<CBiDiConnection> Open(const std::u16string& description,
                                        const std::u16string& address = u"printer-1") {
    return std::make_unique<CBiDiConnection>(host, description.c_str(), address.c_str(),
                                             u"vp-1");
  }
  // The pairs of what, in text order.
  static std::vector<std::string> Data(CBiDiConnection& session, uint32_t what) {
    uint32_t count = 0;
    // PairsOf copies the text into strings before the temporary that owns it is destroyed at the
    // end of this statement.
    return PairsOf(session.GetDataText(what, &count).get());
  }
  // For tests that check which pairs arrive and not their order.
  static std::vector<std::string> Sorted(std::vector<std::string> pairs) {
    std::sort(pairs.begin(), pairs.end());
    return pairs;
  }

  FakeController fake;
  TestHost host{fake};
  ScratchDescriptions scratch;
  const std::u16string ownPpd = scratch.Copy("controller_keys.ppd");
  const std::u16string corpusPpd = scratch.Copy("Ricoh-GX_E3350N_PXL.ppd");
  // The reference stays valid when a test adds scripts for other addresses, because a std::map
  // does not move its elements.
  Script& script = fake.ScriptFor(u"printer-1");
};

TEST_F(QueriesTest, ControllerNamesLoseTheirSpaces) {
  // Spaces go from anywhere in a name: " Dup lex " becomes "Duplex". A name that is empty, or
  // empty once its spaces are gone, gives no pair, so four elements leave two.
  script.featuresList = {{u"Media Type", u"Glossy"}, {u" Dup lex ", u"DuplexNoTumble"},
                         {u"", u"Glossy"}, {u"   ", u"x"}};
  auto session = Open(ownPpd);
  EXPECT_EQ(Sorted(Data(*session, session::BIDI_REQ_FEATURES)),
            (std::vector<std::string>{"*Duplex=DuplexNoTumble", "*MediaType=Glossy"}));
  EXPECT_EQ(fake.calls(kFreeFeatures), 1);
  // A features request asks for the installables too, and their list is handed back even though it
  // came empty.
  EXPECT_EQ(fake.calls(kFreeInstallables), 1);
}

TEST_F(QueriesTest, EmailReadinessBecomesTheEmailKey) {
  struct Case {
    const char16_t* description;
    int32_t ready;
    std::vector<std::string> pairs;
  } cases[] = {
      {u"own", 0, {"*BIDI_EmailReady=No"}},
      {u"own", 7, {"*BIDI_EmailReady=Yes"}},
      {u"corpus", 1, {}},  // the description has no such key: nothing, but done
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own address, email-0 to email-2, and so its own script. After the
    // increment, the n in the failure messages is one more than the case's index.
    const std::u16string address = u"email-" + std::u16string(1, u'0' + n++);
    fake.ScriptFor(address).emailReady = c.ready;
    auto session = Open(std::u16string(c.description) == u"own" ? ownPpd : corpusPpd, address);
    EXPECT_EQ(Data(*session, session::BIDI_REQ_EMAIL), c.pairs) << n;
    EXPECT_EQ(session->doneMask(), session::BIDI_REQ_CONNECT | session::BIDI_REQ_EMAIL) << n;
  }
}

TEST_F(QueriesTest, DefaultsStartFromTheDirectoryKeysOwnDefaults) {
  // With no script entries, the three pairs can come only from the description.
  auto empty = Open(ownPpd);
  EXPECT_EQ(Sorted(Data(*empty, session::BIDI_REQ_DEFAULTS)),
            (std::vector<std::string>{"*LDAP_enable=False", "*LDAP_port=389",
                                      "*LDAP_server=ldap.example.com"}));

  // Names arrive without the leading asterisk. 636 replaces the default 389, the refused "Maybe"
  // leaves LDAP_enable at False, and Duplex is added although it is not among the starting keys.
  fake.ScriptFor(u"printer-2").defaultsList = {{u"LDAP_port", u"636"},
                                               {u"LDAP_enable", u"Maybe"},  // refused
                                               {u"Duplex", u"DuplexNoTumble"}};
  auto answered = Open(ownPpd, u"printer-2");
  EXPECT_EQ(Sorted(Data(*answered, session::BIDI_REQ_DEFAULTS)),
            (std::vector<std::string>{"*Duplex=DuplexNoTumble", "*LDAP_enable=False",
                                      "*LDAP_port=636", "*LDAP_server=ldap.example.com"}));
  // One call for each of the two sessions; the first handed back an empty list.
  EXPECT_EQ(fake.calls(kFreeDefaults), 2);
}

TEST_F(QueriesTest, VirtualPrinterListsAnswerTheirOwnBits) {
  script.vpFirst = {{u"Duplex", u"DuplexNoTumble"}};
  script.vpSecond = {{u"Media Type", u"Glossy"}, {u"QDNote", u"vp note"}};
  auto session = Open(ownPpd);
  EXPECT_EQ(Data(*session, session::BIDI_REQ_VP_FIRST),
            std::vector<std::string>{"*Duplex=DuplexNoTumble"});
  EXPECT_EQ(Sorted(Data(*session, session::BIDI_REQ_VP_SECOND)),
            (std::vector<std::string>{"*MediaType=Glossy", "*QDNote=vp note"}));
  // One pair from the first list and two from the second. Both bits are already done, so this
  // request is met without another call to the controller.
  EXPECT_EQ(Data(*session, session::BIDI_REQ_VP_FIRST | session::BIDI_REQ_VP_SECOND).size(), 3u);
  EXPECT_EQ(fake.calls(kGetVP), 1);  // one call answered both bits
  EXPECT_EQ(fake.calls(kFreeVP), 1);
}

TEST_F(QueriesTest, RefusedInstallablesLeaveFeaturesUndone) {
  script.featuresList = {{u"Duplex", u"DuplexNoTumble"}};
  // The features call succeeds and only the installables call after it fails, yet the request as a
  // whole counts as undone.
  script.installables = -1;
  auto session = Open(ownPpd);
  EXPECT_TRUE(Data(*session, session::BIDI_REQ_FEATURES).empty());
  EXPECT_EQ(session->doneMask(), session::BIDI_REQ_CONNECT);
  // The features list was filled, so it must be handed back even though the request fails; the
  // refused installables list must not be.
  EXPECT_EQ(fake.calls(kFreeFeatures), 1);
  EXPECT_EQ(fake.calls(kFreeInstallables), 0);
  // Not done, so asked again; the converted features never reached the cache.
  EXPECT_TRUE(Data(*session, session::BIDI_REQ_FEATURES).empty());
  EXPECT_EQ(fake.calls(kGetFeatures), 2);
}

TEST_F(QueriesTest, RefusedListsAreNotHandedBack) {
  script.features = -1;
  script.defaults = -1;
  script.vp = -1;
  script.email = -1;
  auto session = Open(ownPpd);
  // The connection itself succeeds, so its bit is the only one set although every list and the
  // e-mail query are refused.
  EXPECT_TRUE(Data(*session, session::BIDI_REQ_ALL).empty());
  EXPECT_EQ(session->doneMask(), session::BIDI_REQ_CONNECT);
  // kGetInstallables is here because a refused features call ends that request before the
  // installables are asked for.
  for (Call call : {kFreeFeatures, kGetInstallables, kFreeDefaults, kFreeVP}) {
    EXPECT_EQ(fake.calls(call), 0) << "call " << call;
  }
}

TEST_F(QueriesTest, MissingDescriptionDeliversNothingButCompletes) {
  script.featuresList = {{u"Duplex", u"DuplexNoTumble"}};
  const std::u16string missing = ownPpd + u".missing";
  auto session = Open(missing);
  EXPECT_TRUE(Data(*session, session::BIDI_REQ_FEATURES).empty());
  // Without a description no key can be matched, but the controller did answer, so the request is
  // done; compare a refused call, which leaves its bit clear.
  EXPECT_EQ(session->doneMask(), session::BIDI_REQ_CONNECT | session::BIDI_REQ_FEATURES);
}

TEST_F(QueriesTest, CorpusDescriptionKeepsOnlyWhatItsKeysAccept) {
  // Four of these eight survive: the media type, Duplex, Resolution and DryTime. The tray, the
  // colour model, the lower-case a4 and the unknown key are dropped. With the one accepted
  // installable below, the features request yields five pairs.
  script.featuresList = {
      {u"Media Type", u"Glossy"},     {u"Duplex", u"DuplexTumble"},
      {u"InputSlot", u"9Tray"},       {u"ColorModel", u"Purple"},
      {u"Resolution", u"600x600dpi"}, {u"PageSize", u"a4"},  // option names keep their case
      {u"NoSuchKey", u"True"},        {u"DryTime", u"12"},
  };
  script.installablesList = {{u"OptionMultiBypassTray", u"True"},
                             {u"OptionDuplexUnit", u"Installed"}};
  // Density and LDAP_port are dropped here, though LDAP_port is a known key in the other
  // description.
  script.defaultsList = {{u"PageSize", u"A5"}, {u"Density", u"Ultra"},
                         {u"PrintMode", u"Superfine"}, {u"LDAP_port", u"389"}};
  auto session = Open(corpusPpd);
  EXPECT_EQ(Sorted(Data(*session, session::BIDI_REQ_FEATURES)),
            (std::vector<std::string>{"*DryTime=12", "*Duplex=DuplexTumble", "*MediaType=Glossy",
                                      "*OptionMultiBypassTray=True",
                                      "*Resolution=600x600dpi"}));
  EXPECT_EQ(Sorted(Data(*session, session::BIDI_REQ_DEFAULTS)),
            (std::vector<std::string>{"*PageSize=A5", "*PrintMode=Superfine"}));
  // Five and two pairs with no key in common; PageSize comes only from the defaults, as its a4 was
  // refused among the features.
  EXPECT_EQ(Sorted(Data(*session, session::BIDI_REQ_FEATURES | session::BIDI_REQ_DEFAULTS)).size(),
            7u);
}

TEST_F(QueriesTest, ConvertListWithoutBatchOrListPutsNothing) {
  auto session = Open(ownPpd);
  QDObList list;
  // The list frees its nodes and not its elements, so an element on the stack may be appended.
  QDKeyVal element(u"Duplex", u"DuplexNoTumble");
  ASSERT_TRUE(list.Append(&element));
  model::KVCache batch;
  EXPECT_EQ(session::ConvertList(*session, nullptr, &list, nullptr, 0), 0);
  EXPECT_EQ(session::ConvertList(*session, &batch, nullptr, nullptr, 0), 0);
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(session::ConvertList(*session, &batch, &list, nullptr, 0), 1);
  EXPECT_EQ(batch.size(), 1u);
}

// A library that fills a field to its end without a NUL: the text ends with the field, and
// nothing past it is read (the sanitizer builds would report an over-read).
TEST_F(QueriesTest, ElementFieldsWithoutTheirNulEndAtTheFieldsEnd) {
  auto session = Open(ownPpd);
  // The constructor takes a null value. The element has a heap block to itself, so a read past its
  // end would leave that block.
  auto element = std::make_unique<QDKeyVal>(u"Duplex", nullptr);
  // The constructor cuts text to one less than the capacity, so only writing to the field directly
  // can fill its last place.
  char16_t* value = element->ValueField();
  for (size_t i = 0; i < QDKeyVal::kValueCapacity; ++i) value[i] = u'x';
  QDObList list;
  ASSERT_TRUE(list.Append(element.get()));
  model::KVCache batch;
  // The result counts elements handled, not settings accepted: it is 1 while the batch stays
  // empty.
  EXPECT_EQ(session::ConvertList(*session, &batch, &list, nullptr, 0), 1);
  EXPECT_TRUE(batch.empty());  // 260 x's name no option of *Duplex

  char16_t* name = element->NameField();
  // Now both fields lack their NUL, and the run of D's matches no key.
  for (size_t i = 0; i < QDKeyVal::kNameCapacity; ++i) name[i] = u'D';
  EXPECT_EQ(session::ConvertList(*session, &batch, &list, nullptr, 0), 1);
  EXPECT_TRUE(batch.empty());
}

}  // namespace
