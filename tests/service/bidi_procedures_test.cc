// The BiDiRpc procedures over a real server and its sessions, in this process (no RPC),
// with a private copy of the simulated controller library.
#include "service/bidi_procedures.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "session/bidi_request.h"
#include "tests/support_lib/sim_controller.h"
#include "tests/support_lib/test_data.h"

namespace {

using bidi_test::ReadFileText;
using bidi_test::SimController;
using service::BiDiProcedures;
using service::CBiDiServer;
using session::CBiDiConnection;

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// "keyword=value" for every pair of a data text (keyword, NUL, value, NUL, NUL, ...,
// final NUL); fails the test when the text does not end exactly at the array's end.
std::vector<std::string> Pairs(const std::vector<char16_t>& data) {
  std::vector<std::string> pairs;
  size_t at = 0;
  auto field = [&]() {
    std::string text;
    while (at < data.size() && data[at] != u'\0') text.push_back(static_cast<char>(data[at++]));
    ++at;
    return text;
  };
  while (at < data.size() && data[at] != u'\0') {
    const std::string keyword = field();
    const std::string value = field();
    ++at;  // the pair's closing NUL
    pairs.push_back(keyword + "=" + value);
  }
  EXPECT_EQ(at + 1, data.size()) << "the final NUL is the array's last element";
  return pairs;
}

// The lines written to the procedures' output so far.
class CapturedOutput {
 public:
  CapturedOutput() : file_(std::tmpfile()) {}
  ~CapturedOutput() { std::fclose(file_); }
  std::FILE* file() { return file_; }
  std::string Text() {
    std::fflush(file_);
    std::string text;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
  }

 private:
  std::FILE* file_;
};

// A server for a private copy of the simulated library whose description answers with
// keys of the copied printer description and logs its calls.
class ProceduresTest : public testing::Test {
 protected:
  explicit ProceduresTest(const std::string& discovery = R"({"text": "Demo 10.0.0.1"})")
      : sim_(Description(discovery)) {
    std::filesystem::copy_file(bidi_test::DataPath("session/controller_keys.ppd"),
                               sim_.File("printer.ppd"));
    server_ = std::make_unique<CBiDiServer>(sim_.widePath().c_str());
    procedures_ = std::make_unique<BiDiProcedures>(server_.get(), output_.file());
  }

  static std::string Description(const std::string& discovery) {
    return R"({"features": [["Duplex", "DuplexNoTumble"], ["Media Type", "Glossy"]],
               "installables": [["Tray3", "True"]],
               "refuse_connect": ["192.0.2.1"],
               "call_log": "calls.log",
               "discovery": )" + discovery + "}";
  }

  void* Open(const char16_t* address = u"printer.example") {
    return procedures_->BiDiOpen(Wide(sim_.File("printer.ppd")).c_str(), address, u"vp");
  }
  std::string Calls() const { return ReadFileText(sim_.File("calls.log")); }

  SimController sim_;
  CapturedOutput output_;
  std::unique_ptr<CBiDiServer> server_;
  std::unique_ptr<BiDiProcedures> procedures_;
};

TEST_F(ProceduresTest, OpenRequestGetDataAndCloseThroughTheServer) {
  ASSERT_NE(server_->Exports(), nullptr);
  void* session = Open();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(server_->SessionCount(), 1u);

  procedures_->BiDiRequest(session, session::BIDI_REQ_FEATURES);
  std::vector<char16_t> data;
  ASSERT_EQ(procedures_->BiDiGetData(session, session::BIDI_REQ_FEATURES, &data), 1);
  ASSERT_FALSE(data.empty());
  EXPECT_EQ(data.back(), u'\0');
  // In key slot order: the description's order of the keys.
  EXPECT_EQ(Pairs(data), (std::vector<std::string>{"*Tray3=True", "*MediaType=Glossy",
                                                   "*Duplex=DuplexNoTumble"}));

  // A request whose operation delivered nothing: the virtual printer "vp" is not
  // described, so both of its lists are empty.
  data.assign(3, u'x');
  EXPECT_EQ(procedures_->BiDiGetData(session, session::BIDI_REQ_VP_FIRST, &data), 0);
  EXPECT_TRUE(data.empty());

  EXPECT_EQ(procedures_->BiDiIsConnected(session), 1);
  EXPECT_EQ(procedures_->BiDiIsConnectedTo(session, u"Printer.EXAMPLE"), 1);
  EXPECT_EQ(procedures_->BiDiIsConnectedTo(session, u"printer.example.org"), 0);

  procedures_->BiDiClose(session);
  EXPECT_EQ(output_.Text(), "Request to shutdown\n");
  EXPECT_EQ(server_->SessionCount(), 0u);
  const std::string calls = Calls();
  EXPECT_NE(calls.find("QDServerConnect printer.example\n"), std::string::npos) << calls;
  EXPECT_NE(calls.find("QDServerDisconnect"), std::string::npos) << calls;
}

TEST_F(ProceduresTest, ASessionThatCannotConnectAnswersNothing) {
  void* session = Open(u"192.0.2.1");
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(procedures_->BiDiIsConnected(session), 0);
  std::vector<char16_t> data;
  EXPECT_EQ(procedures_->BiDiGetData(session, session::BIDI_REQ_FEATURES, &data), 0);
  EXPECT_TRUE(data.empty());
  EXPECT_EQ(procedures_->BiDiGetPPD(session, Wide(sim_.File("fetched.ppd")).c_str()), 0);
  procedures_->BiDiClose(session);
  // Never connected: nothing to disconnect.
  EXPECT_EQ(Calls().find("QDServerDisconnect"), std::string::npos);
}

TEST_F(ProceduresTest, MissingStringsOrServerFailWithoutTouchingAnything) {
  EXPECT_EQ(procedures_->BiDiOpen(nullptr, u"a", u"b"), nullptr);
  EXPECT_EQ(procedures_->BiDiOpen(u"x.ppd", nullptr, u"b"), nullptr);
  EXPECT_EQ(server_->SessionCount(), 0u);

  BiDiProcedures orphan(nullptr, output_.file());
  EXPECT_EQ(orphan.BiDiOpen(u"x.ppd", u"a", u"b"), nullptr);
  std::vector<char16_t> data;
  EXPECT_EQ(orphan.BiDiDiscover(nullptr, u"a", u"b", 0, &data), 0);
  EXPECT_EQ(orphan.BiDiStartDiscover(nullptr, u"a", u"b", 0), 0);
  // Closing a null handle still writes the line.
  orphan.BiDiClose(nullptr);
  EXPECT_EQ(output_.Text(), "Request to shutdown\n");
}

TEST_F(ProceduresTest, WatchdogDropsClosedSessionsAndDestructionClosesTheRest) {
  class NeverStop : public service::ListenerControl {
   public:
    bool StopListening() override { return false; }
    void UnregisterInterfaces() override {}
  } listener;

  void* kept = Open();
  auto* dropped = static_cast<CBiDiConnection*>(Open(u"other.example"));
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(dropped, nullptr);
  procedures_->BiDiRequest(kept, session::BIDI_REQ_FEATURES);
  ASSERT_EQ(procedures_->BiDiIsConnected(kept), 1);
  dropped->MarkClosed();
  EXPECT_FALSE(server_->WatchdogPass(listener));
  EXPECT_EQ(server_->SessionCount(), 1u);

  // The open session is disconnected when the server goes, before the library is
  // terminated; the server writes no line of its own.
  procedures_.reset();
  server_.reset();
  const std::string calls = Calls();
  const size_t disconnect = calls.find("QDServerDisconnect");
  EXPECT_NE(disconnect, std::string::npos) << calls;
  EXPECT_GT(calls.find("QDServerTerminate"), disconnect) << calls;
  EXPECT_EQ(output_.Text(), "");
}

TEST_F(ProceduresTest, ServerConnectsAndDisconnectsASessionOfItsOwn) {
  CBiDiConnection session(*server_, Wide(sim_.File("printer.ppd")).c_str(), u"printer.example",
                          u"vp");
  EXPECT_EQ(server_->ConnectSession(session), 1);
  EXPECT_EQ(session.state(), session::Connected);
  // Once connected, a second connect calls nothing.
  EXPECT_EQ(server_->ConnectSession(session), 0);
  server_->DisconnectSession(session);
  EXPECT_EQ(session.state(), session::NotConnected);
  const std::string calls = Calls();
  EXPECT_EQ(calls, "QDServerInitialize\nQDServerConnect printer.example\nQDServerDisconnect\n");
}

TEST_F(ProceduresTest, DiscoveryThroughTheServerKeepsTheByteOrderMark) {
  // Description changed before the first initialisation, which reads it.
  sim_.WriteDescription(Description(R"({"text": "A\u20ac", "bom": true})"));
  std::vector<char16_t> data;
  ASSERT_EQ(procedures_->BiDiDiscover(nullptr, u"first", u"second", 7, &data), 1);
  // EF BB BF, 'A', E2 82 AC: seven bytes, seven elements, three characters.
  EXPECT_EQ(data, (std::vector<char16_t>{0xFEFF, u'A', 0x20AC, 0, 0, 0, 0}));
  EXPECT_NE(Calls().find("QDServerDiscover first|second|7"), std::string::npos);
  // A second discovery with other strings starts afresh (the first was harvested).
  EXPECT_EQ(procedures_->BiDiStartDiscover(nullptr, u"x", u"y", 0), 1);
  EXPECT_EQ(procedures_->BiDiDiscover(nullptr, u"x", u"y", 0, &data), 1);
}

// A discovery that clients started and left unharvested gives way to other strings once
// every session that asked for it is closed (closed by its client or run down when the
// client went away), and not before. A dropped request still in the library keeps it:
// the next one calls it only afterwards.
TEST_F(ProceduresTest, ADiscoveryWhoseSessionsAreGoneGivesWay) {
  sim_.WriteDescription(Description(R"({"text": "found"})").replace(
      0, 1, R"({"delay_ms": {"QDServerDiscover": 300},)"));
  void* starter = Open();
  void* joiner = Open();
  void* other = Open();
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(procedures_->BiDiStartDiscover(starter, u"A", u"a", 0), 1);
  ASSERT_EQ(procedures_->BiDiStartDiscover(joiner, u"A", u"a", 1), 1);
  EXPECT_EQ(procedures_->BiDiStartDiscover(other, u"B", u"b", 0), 0);
  procedures_->BiDiClose(starter);
  EXPECT_EQ(procedures_->BiDiStartDiscover(other, u"B", u"b", 0), 0);  // the joiner asks
  procedures_->BiDiClose(joiner);
  // A is still in the library (300 ms): B takes its place at once and runs after it.
  std::vector<char16_t> data;
  ASSERT_EQ(procedures_->BiDiDiscover(other, u"B", u"b", 2, &data), 1);
  EXPECT_EQ(data, (std::vector<char16_t>{u'f', u'o', u'u', u'n', u'd'}));
  const std::string calls = Calls();
  const size_t a = calls.find("QDServerDiscover A|a|0");
  const size_t b = calls.find("QDServerDiscover B|b|2");
  ASSERT_NE(a, std::string::npos) << calls;
  ASSERT_NE(b, std::string::npos) << calls;
  EXPECT_LT(a, b) << calls;
  EXPECT_EQ(calls.find("QDServerDiscover", a + 1), b) << calls;

  procedures_->BiDiClose(other);
}

TEST(DiscoveryElementsTest, OneElementPerByteWithZerosAfterTheText) {
  // Without BIDI_ANSI_CODEPAGE the process's ANSI code page is 1252.
  if (const char* page = std::getenv("BIDI_ANSI_CODEPAGE"); page != nullptr && *page != '\0') {
    GTEST_SKIP() << "expects the default ANSI code page 1252, not " << page;
  }
  struct Case {
    std::string bytes;
    std::vector<char16_t> elements;
  };
  const Case cases[] = {
      {"", {}},
      {"Abc", {u'A', u'b', u'c'}},
      {"\xE9\x80\x81", {0x00E9, 0x20AC, 0x0081}},           // 1252, undefined 0x81 kept
      {"\xEF\xBB\xBF", {0xFEFF, 0, 0}},                      // the mark alone
      {"\xEF\xBB\xBF\xC3\xA9", {0xFEFF, 0x00E9, 0, 0, 0}},  // UTF-8 after the mark
      {"\xC3\xA9", {0x00C3, 0x00A9}},                        // no mark: the ANSI page
      {std::string("a\0b", 3), {u'a', 0, u'b'}},             // NULs are bytes like others
  };
  for (const Case& c : cases) {
    EXPECT_EQ(service::DiscoveryElements(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())),
              c.elements)
        << c.bytes;
  }
}

}  // namespace
