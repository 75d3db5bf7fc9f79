// The IPP controller library against real ippeveprinter processes and misbehaving peers,
// called the way the service calls it: through dlopen and the entry-point names.
#include <stdlib.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/controller/ipp/ipp_test_support.h"
#include "tests/support_lib/sanitized_build.h"

namespace ipp_test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Pair;
using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;

// Generous: a printer on a loaded machine still answers well within it.
constexpr int kPrinterTimeoutMs = 30000;

class IppControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DnsSd::Get().ready()) GTEST_SKIP() << "no DNS-SD daemon, and none can be started";
    library_ = std::make_unique<Library>(kPrinterTimeoutMs);
    ASSERT_TRUE(library_->loaded()) << "cannot load " << BIDI_IPP_LIBRARY;
  }

  std::unique_ptr<Printer> StartPrinter(const std::vector<std::string>& arguments = {},
                                        int port = 0) {
    std::unique_ptr<Printer> printer = Printer::Start(arguments, port);
    EXPECT_NE(printer, nullptr) << "ippeveprinter did not start";
    return printer;
  }

  intptr_t Connect(const std::string& address, QDConnectionBlock* block) {
    const std::u16string text = Utf16(address);
    return library_->api().Connect(library_->context(), text.c_str(), block);
  }

  std::unique_ptr<Library> library_;
};

TEST_F(IppControllerTest, ConnectsByPrinterUriOrBareHostAndPort) {
  auto printer = StartPrinter();
  ASSERT_NE(printer, nullptr);
  const std::string port = std::to_string(printer->port());
  for (const std::string& address :
       {printer->uri(), "localhost:" + port, "127.0.0.1:" + port, "ipp://localhost:" + port,
        "IPP://localhost:" + port + "/ipp/print"}) {
    SCOPED_TRACE(address);
    QDConnectionBlock block{};
    ASSERT_GE(Connect(address, &block), 0);
    EXPECT_EQ(library_->Features(&block).empty(), false);
    EXPECT_EQ(library_->api().Disconnect(library_->context(), &block), 0);
    // A disconnected block names no session any more.
    intptr_t status = 0;
    library_->Features(&block, &status);
    EXPECT_LT(status, 0);
    EXPECT_LT(library_->api().Disconnect(library_->context(), &block), 0);
  }
}

TEST_F(IppControllerTest, RefusesAddressesThatNameNoIppPrinter) {
  for (const std::string& address :
       {std::string(), std::string("http://localhost/ipp/print"), std::string("localhost:0"),
        std::string("localhost:70000"), std::string("ipp://"), std::string("two words")}) {
    SCOPED_TRACE(address);
    QDConnectionBlock block{};
    EXPECT_LT(Connect(address, &block), 0);
  }
  QDConnectionBlock block{};
  EXPECT_LT(library_->api().Connect(library_->context(), nullptr, &block), 0);
  // Calls on a block that was never connected fail, whatever the block holds.
  intptr_t status = 0;
  library_->Features(&block, &status);
  EXPECT_LT(status, 0);
  std::memset(block.bytes, 0xA5, sizeof(block.bytes));
  library_->Installables(&block, &status);
  EXPECT_LT(status, 0);
  QDEmailNotification info;
  EXPECT_LT(library_->api().GetEMailNotifyInfo(library_->context(), &block, &info, 0), 0);
}

TEST_F(IppControllerTest, ListsReportThePrintersDefaultsAndUnits) {
  auto printer = StartPrinter();
  ASSERT_NE(printer, nullptr);
  QDConnectionBlock block{};
  ASSERT_GE(Connect(printer->uri(), &block), 0);

  // ippeveprinter's own defaults, named and valued as the generated PPD names them.
  intptr_t status = -1;
  EXPECT_EQ(library_->Features(&block, &status),
            (Pairs{{"PageSize", "Letter"}, {"Duplex", "None"}, {"ColorModel", "Gray"},
                   {"InputSlot", "Main"}, {"MediaType", "Stationery"},
                   {"OutputBin", "FaceDown"}, {"cupsPrintQuality", "Normal"},
                   {"Resolution", "600dpi"}, {"cupsFinishingTemplate", "none"}}));
  EXPECT_EQ(status, 9);
  EXPECT_EQ(library_->Installables(&block),
            (Pairs{{"OptionTrayMain", "True"}, {"OptionTrayManual", "True"},
                   {"OptionTrayByPassTray", "True"}, {"OptionDuplex", "False"}}));

  const Pairs defaults = library_->Defaults(&block);
  EXPECT_THAT(defaults, Contains(Pair("copies", "1")));
  EXPECT_THAT(defaults, Contains(Pair("orientation-requested", "portrait")));
  EXPECT_THAT(defaults, Contains(Pair("finishings", "none")));
  EXPECT_THAT(defaults, Contains(Pair("print-content-optimize", "auto")));
  for (const char* feature : {"media", "sides", "print-color-mode", "output-bin", "print-quality"}) {
    EXPECT_EQ(ValueOf(defaults, feature), "<absent>") << feature;
  }

  QDEmailNotification info;
  info.ready = 7;
  EXPECT_EQ(library_->api().GetEMailNotifyInfo(library_->context(), &block, &info, 0), 0);
  EXPECT_EQ(info.ready, 0);  // no notify-schemes-supported
  library_->api().Disconnect(library_->context(), &block);
}

// A name that the printer does not report is still the printer itself: its lists, not a
// failure that would silence a whole query. (Other printers of the same server are found
// in the hostile-printer test, whose fake server has several queues.)
TEST_F(IppControllerTest, VirtualPrinterListsNameTheSessionsPrinter) {
  auto printer = StartPrinter();
  ASSERT_NE(printer, nullptr);
  QDConnectionBlock block{};
  ASSERT_GE(Connect(printer->uri(), &block), 0);
  const Pairs features = library_->Features(&block);

  std::string upper = printer->name();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& name : {std::string(), printer->name(), upper, std::string("/ipp/print"),
                                  std::string("Another Printer"), std::string("/ipp/none")}) {
    SCOPED_TRACE(name);
    Pairs first, second;
    ASSERT_EQ(library_->VirtualPrinter(&block, name, &first, &second), 0);
    EXPECT_EQ(first, features);
    EXPECT_EQ(ValueOf(second, "printer-name"), printer->name());
    EXPECT_EQ(ValueOf(second, "printer-state"), "idle");
    EXPECT_EQ(ValueOf(second, "printer-is-accepting-jobs"), "True");
    EXPECT_EQ(ValueOf(second, "queued-job-count"), "0");
  }
  library_->api().Disconnect(library_->context(), &block);
}

// A Get call that runs out of memory part-way hands the caller's lists back as it found
// them (no Free call follows a failure). The second list of the virtual printer call is
// one that cannot grow: its node block would take about 51 GB, which a kernel that
// refuses obvious overcommits does not give, after the first list was filled.
TEST_F(IppControllerTest, AGetCallFailingPartWayLeavesNoElementInTheLists) {
  if (bidi_test::kSanitized) GTEST_SKIP() << "a sanitizer's allocator aborts instead of failing";
  long overcommit = -1;
  std::ifstream("/proc/sys/vm/overcommit_memory") >> overcommit;
  long totalKb = 0;
  std::ifstream meminfo("/proc/meminfo");
  for (std::string field; meminfo >> field;) {
    long kb = 0;
    meminfo >> kb;
    if (field == "MemTotal:" || field == "SwapTotal:") totalKb += kb;
  }
  if (overcommit != 0 && overcommit != 2) GTEST_SKIP() << "the kernel overcommits every allocation";
  if (totalKb <= 0 || totalKb > 40L * 1024 * 1024) GTEST_SKIP() << "memory and swap of 40 GB or more";
  auto printer = StartPrinter();
  ASSERT_NE(printer, nullptr);
  QDConnectionBlock block{};
  ASSERT_GE(Connect(printer->uri(), &block), 0);
  QDObList first;
  QDKeyVal own(u"Own", u"kept");
  ASSERT_TRUE(first.Append(&own));
  QDObList unable(INT32_MAX);
  EXPECT_EQ(library_->api().GetVPAttributes(library_->context(), &block, u"", &first, &unable), -6);
  EXPECT_EQ(first.Count(), 1);
  EXPECT_EQ(first.Head()->element, &own);
  EXPECT_EQ(unable.Count(), 0);
  EXPECT_EQ(library_->api().GetFeaturesList(library_->context(), &block, &unable, 0), -6);
  EXPECT_EQ(unable.Count(), 0);
  library_->api().Disconnect(library_->context(), &block);
}

// Once a session's kept answer is older than the freshness window (short here), its lists
// report the printer's state anew.
TEST_F(IppControllerTest, ChangedDefaultsComeBackAsChangedKeys) {
  constexpr int kFreshMs = 200;
  library_ = std::make_unique<Library>(kPrinterTimeoutMs, kFreshMs);
  auto pastTheWindow = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2 * kFreshMs)); };
  auto printer = StartPrinter();
  ASSERT_NE(printer, nullptr);
  QDConnectionBlock block{};
  ASSERT_GE(Connect(printer->uri(), &block), 0);
  ASSERT_EQ(ValueOf(library_->Features(&block), "PageSize"), "Letter");

  // While the printer is down, the session's calls fail (the port refuses at once).
  const int port = printer->port();
  printer->Stop();
  pastTheWindow();
  intptr_t status = 0;
  EXPECT_EQ(library_->Features(&block, &status), Pairs());
  EXPECT_LT(status, 0);

  // The same printer back with other attributes: the same session reports them.
  printer = StartPrinter({"-a", FixturePath("changed.conf")}, port);
  ASSERT_NE(printer, nullptr);
  pastTheWindow();
  EXPECT_EQ(library_->Features(&block),
            (Pairs{{"PageSize", "A4"}, {"Duplex", "DuplexNoTumble"}, {"ColorModel", "RGB"},
                   {"InputSlot", "Tray1"}, {"MediaType", "StationeryLetterhead"},
                   {"OutputBin", "FaceUp"}, {"cupsPrintQuality", "High"},
                   {"Resolution", "600dpi"}}));
  EXPECT_EQ(library_->Installables(&block),
            (Pairs{{"OptionTrayTray1", "True"}, {"OptionTrayTray2", "True"},
                   {"OptionDuplex", "True"}, {"OptionFinisherStaple", "True"},
                   {"OptionFinisherPunch", "True"}}));
  const Pairs defaults = library_->Defaults(&block);
  EXPECT_THAT(defaults, Contains(Pair("copies", "2")));
  EXPECT_THAT(defaults, Contains(Pair("orientation-requested", "landscape")));
  QDEmailNotification info;
  EXPECT_EQ(library_->api().GetEMailNotifyInfo(library_->context(), &block, &info, 0), 0);
  EXPECT_EQ(info.ready, 1);  // mailto among notify-schemes-supported
  library_->api().Disconnect(library_->context(), &block);
}

// A printer that is down, silent or talking junk fails the connect within the library's
// time limit: the call returns, negative, well before a wait without limit would.
TEST_F(IppControllerTest, FailingPeersFailTheConnectWithinTheTimeLimit) {
  constexpr int kTimeoutMs = 1500;
  Library library(kTimeoutMs);
  ASSERT_TRUE(library.loaded());
  struct Case {
    const char* what;
    BadPeer::Mode mode;
    const char* scheme;
  };
  for (const Case& c : {Case{"closed port", BadPeer::kRefused, "ipp"},
                        Case{"silent", BadPeer::kSilent, "ipp"},
                        Case{"silent, TLS", BadPeer::kSilent, "ipps"},
                        Case{"junk", BadPeer::kJunk, "ipp"},
                        Case{"HTTP with a junk body", BadPeer::kHttpJunk, "ipp"}}) {
    SCOPED_TRACE(c.what);
    BadPeer peer(c.mode);
    const std::u16string address = Utf16(std::string(c.scheme) + "://127.0.0.1:" +
                                         std::to_string(peer.port()) + "/ipp/print");
    QDConnectionBlock block{};
    const Clock::time_point start = Clock::now();
    EXPECT_LT(library.api().Connect(library.context(), address.c_str(), &block), 0);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    std::printf("%s: failed after %lld ms\n", c.what, static_cast<long long>(elapsed.count()));
    // ipps waits under libcups' own TLS limit (about 10 s), the others under ours.
    EXPECT_LT(elapsed.count(), kTimeoutMs + 15000);
  }
}

// An answer that stops short of its announced length, on a connection the peer keeps
// open, fails the call at once: the library does not wait out its limit for the rest.
TEST_F(IppControllerTest, AnswerShorterThanAnnouncedFailsWithoutWaitingForTheRest) {
  constexpr int kTimeoutMs = 60000;
  Library library(kTimeoutMs);
  ASSERT_TRUE(library.loaded());
  BadPeer peer(BadPeer::kShortBody);
  const std::u16string address = Utf16("127.0.0.1:" + std::to_string(peer.port()));
  QDConnectionBlock block{};
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(library.api().Connect(library.context(), address.c_str(), &block), -4);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kTimeoutMs / 2));
}

TEST_F(IppControllerTest, DiscoverListsThePrinterFoundByDnsSd) {
  auto printer = StartPrinter();
  ASSERT_NE(printer, nullptr);
  const std::string port = "\t" + std::to_string(printer->port()) + "\t";
  const auto discover = [&](const char16_t* type, std::string* text) {
    uint32_t size = 0;
    char* data = nullptr;
    const intptr_t status =
        library_->api().Discover(library_->context(), &size, &data, type, nullptr, 20000);
    if (data != nullptr) *text = std::string(data, size);
    library_->api().FreeDiscover(library_->context(), &data);
    EXPECT_EQ(data, nullptr);
    return status;
  };
  // ippeveprinter registers both services; the browse sees them once it has settled.
  std::string text;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
  do {
    ASSERT_EQ(discover(nullptr, &text), 0);
  } while (text.find(printer->name() + "\t_ipps._tcp") == std::string::npos &&
           Clock::now() < deadline);
  EXPECT_THAT(text, StartsWith("\xEF\xBB\xBF"));
  EXPECT_THAT(text, HasSubstr(printer->name() + "\t_ipp._tcp\tlocal\t"));
  EXPECT_THAT(text, HasSubstr(printer->name() + "\t_ipps._tcp\tlocal\t"));
  EXPECT_THAT(text, HasSubstr(port));
  EXPECT_THAT(text, HasSubstr(":" + std::to_string(printer->port()) + "/ipp/print\n"));

  ASSERT_EQ(discover(u"_ipp._tcp", &text), 0);
  EXPECT_THAT(text, Not(HasSubstr("\t_ipps._tcp\t")));
  EXPECT_LT(discover(u"_http._tcp", &text), 0);
}

// The library reaches the daemon over the system bus; a bus address that leads nowhere
// is a machine where no daemon runs. libdbus reads that address once per process, so the
// call runs in a fresh process of this program.
TEST_F(IppControllerTest, DiscoverWithoutDnsSdDaemonIsEmpty) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bidi-no-bus", 1);
        uint32_t size = 99;
        char* data = nullptr;
        const intptr_t status = library_->api().Discover(library_->context(), &size, &data,
                                                         nullptr, nullptr, 20000);
        const bool empty = status == 0 && data != nullptr &&
                           std::string(data, size) == "\xEF\xBB\xBF";
        library_->api().FreeDiscover(library_->context(), &data);
        std::fprintf(stderr, "status %ld, %u bytes\n", static_cast<long>(status), size);
        std::_Exit(empty ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "status 0, 3 bytes");
}

// Four sessions at once against one printer. The test printer, answering several
// requests at the same time, now and then loses part of an answer (it stops short of its
// announced length, unreadable or with a collection written empty); the library asks
// again on a fresh connection, so every call succeeds with the same lists.
TEST_F(IppControllerTest, SessionsRunConcurrently) {
  auto printer = StartPrinter();
  ASSERT_NE(printer, nullptr);
  ScratchDir dir;
  constexpr int kSessions = 4;
  std::vector<Pairs> features(kSessions);
  std::vector<intptr_t> statuses(kSessions, -100);
  std::vector<std::thread> threads;
  for (int i = 0; i < kSessions; ++i) {
    threads.emplace_back([&, i] {
      QDConnectionBlock block{};
      intptr_t status = Connect(printer->uri(), &block);
      for (int round = 0; status >= 0 && round < 3; ++round) {
        features[i] = library_->Features(&block, &status);
        if (status >= 0) library_->Installables(&block, &status);
        const std::u16string target = Utf16(dir.path() + "/session" + std::to_string(i) + ".ppd");
        if (status >= 0) status = library_->api().GetPPD(library_->context(), &block, target.c_str());
      }
      library_->api().Disconnect(library_->context(), &block);
      statuses[i] = status;
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kSessions; ++i) {
    EXPECT_GE(statuses[i], 0) << "session " << i;
    EXPECT_EQ(features[i], features[0]) << "session " << i;
  }
  EXPECT_EQ(ValueOf(features[0], "PageSize"), "Letter");
}

}  // namespace
}  // namespace ipp_test
