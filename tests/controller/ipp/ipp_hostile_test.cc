// The IPP controller library facing a hostile printer: answers nested without bound,
// strings that try to write statements of their own into the PPD, answers drip-fed or
// without end, answers of tens of megabytes, and another user's links at the names the
// PPD is written under. The library runs in this process: it must live through each, fail
// the call within its time limit (plus a second), keep its memory bounded, and never
// write a PPD with a statement the printer chose.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <cups/cups.h>
#include <gtest/gtest.h>

#include "tests/support_lib/sanitized_build.h"

#include "tests/controller/ipp/hostile_printer.h"
#include "tests/controller/ipp/ipp_test_support.h"

namespace ipp_test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLimitMs = 2000;
// What one failed call may add to the process's peak memory: the answer cap is 4 MiB,
// an unbounded read grows by hundreds of megabytes in the same time.
constexpr long kPeakBoundKb = 64 * 1024;
// Under a sanitizer the allocator holds freed memory back in quarantine, so the peak
// counts every buffer libcups ever freed: the memory bound is checked in plain builds.
using bidi_test::kSanitized;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Seed(const char* name) { return ReadFile(std::string(BIDI_IPP_SEEDS) + "/" + name); }

long StatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field) + 1);
  }
  return -1;
}

// Runs call and reports its status, its time and how far the peak memory (VmHWM) lies
// above the memory in use before the call. The peak is reset to the current size first
// where the kernel allows it; where it does not, an earlier peak can only make the
// figure larger, so the bound holds either way.
struct Outcome {
  intptr_t status;
  long long ms;
  long peakKb;
};
template <typename Call>
Outcome Measure(Call call) {
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  const long before = StatusKb("VmRSS:");
  const Clock::time_point start = Clock::now();
  const intptr_t status = call();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  return {status, static_cast<long long>(ms.count()), StatusKb("VmHWM:") - before};
}

class IppHostileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every call asks the printer (no freshness window): each hostile answer must be met
    // by the call under test, not by an answer kept from the connect.
    library_ = std::make_unique<Library>(kLimitMs, 0);
    ASSERT_TRUE(library_->loaded()) << "cannot load " << BIDI_IPP_LIBRARY;
    good_ = Seed("ippeveprinter-presets.ipp");
    ASSERT_FALSE(good_.empty());
  }

  intptr_t Connect(const std::string& uri, QDConnectionBlock* block) {
    const std::u16string address = Utf16(uri);
    return library_->api().Connect(library_->context(), address.c_str(), block);
  }
  intptr_t GetPpd(QDConnectionBlock* block, const std::string& target) {
    const std::u16string path = Utf16(target);
    return library_->api().GetPPD(library_->context(), block, path.c_str());
  }

  std::unique_ptr<Library> library_;
  std::string good_;
  ScratchDir dir_;
};

// Each hostile answer, met on a list call and on the PPD call of a session connected while
// the printer was still good, and on a connect: every call fails in time with bounded
// memory, and no PPD is written.
TEST_F(IppHostileTest, HostileAnswersFailInTimeWithBoundedMemory) {
  std::string manyValues = ipp_bytes::Header() + '\x04' +
                           ipp_bytes::Attribute(0x21, "copies-supported", "\0\0\0\1");
  while (manyValues.size() < 2'000'000) manyValues += ipp_bytes::Attribute(0x21, "", std::string("\0\0\0\1", 4));
  manyValues += '\x03';
  struct Case {
    const char* what;
    HostilePrinter::Mode mode;
    std::string body;
  };
  const Case cases[] = {
      {"media-col-default nested 10000 deep", HostilePrinter::kBody, ipp_bytes::DeepAnswer(10000)},
      {"media-col-default nested 100000 deep", HostilePrinter::kBody, ipp_bytes::DeepAnswer(100000)},
      {"a header line drip-fed", HostilePrinter::kDripHeaderLine, ""},
      {"header lines without end", HostilePrinter::kEndlessHeaders, ""},
      {"the body drip-fed", HostilePrinter::kDripBody, good_},
      {"chunked attributes without end", HostilePrinter::kEndlessChunked, ""},
      {"a 50 MB answer", HostilePrinter::kHuge, ""},
      {"2 MB of small values", HostilePrinter::kBody, manyValues},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostilePrinter printer(c.mode, c.body, good_, 1);
    ASSERT_NE(printer.port(), 0);
    QDConnectionBlock block{};
    ASSERT_EQ(Connect(printer.uri(), &block), 0) << "the good answer first";
    const std::string target = dir_.path() + "/hostile.ppd";
    const Outcome list = Measure([&] {
      intptr_t status = 0;
      library_->Features(&block, &status);
      return status;
    });
    const Outcome ppd = Measure([&] { return GetPpd(&block, target); });
    library_->api().Disconnect(library_->context(), &block);
    QDConnectionBlock second{};
    const Outcome connect = Measure([&] { return Connect(printer.uri(), &second); });
    for (const Outcome& o : {list, ppd, connect}) {
      EXPECT_LT(o.status, 0);
      EXPECT_LT(o.ms, kLimitMs + 1000);
      if (!kSanitized) {
        EXPECT_LT(o.peakKb, kPeakBoundKb);
      }
    }
    std::printf("%-40s list %lld ms +%ld kB, PPD %lld ms +%ld kB, connect %lld ms +%ld kB\n",
                c.what, list.ms, list.peakKb, ppd.ms, ppd.peakKb, connect.ms, connect.peakKb);
    EXPECT_NE(access(target.c_str(), F_OK), 0) << "a PPD was written";
  }
}

// What a printer puts in a string value to break out of the PPD's quoted text: a quote,
// line breaks, and whole statements (a command line, a filter, an option).
constexpr char kPayload[] =
    "x\"\n*FoomaticRIPCommandLine: \"touch /tmp/bidi-injected\"\n"
    "*cupsFilter2: \"application/pdf application/vnd.injected 0 /tmp/bidi-injected\"\n"
    "*cupsPreFilter: \"application/pdf 0 /tmp/bidi-injected\"\n"
    "*OpenUI *Injected/Injected: PickOne\n*DefaultInjected: A\n*Injected A: \"\"\n"
    "*CloseUI: *Injected\r\n*%";

bool IsStringTag(ipp_tag_t tag) {
  switch (tag) {
    case IPP_TAG_TEXT: case IPP_TAG_NAME: case IPP_TAG_KEYWORD: case IPP_TAG_URI:
    case IPP_TAG_URISCHEME: case IPP_TAG_CHARSET: case IPP_TAG_LANGUAGE: case IPP_TAG_MIMETYPE:
    case IPP_TAG_TEXTLANG: case IPP_TAG_NAMELANG:
      return true;
    default:
      return false;
  }
}

// Replaces every value of the target-th string attribute (counted in order, members of
// collections included) with the payload; its name goes to *name. Returns the count so far.
int Inject(ipp_t* message, int target, int index, std::string* name) {
  for (ipp_attribute_t* attr = ippFirstAttribute(message); attr != nullptr;
       attr = ippNextAttribute(message)) {
    const ipp_tag_t tag = ippGetValueTag(attr);
    if (IsStringTag(tag)) {
      if (index == target) {
        *name = ippGetName(attr) != nullptr ? ippGetName(attr) : "";
        for (int i = 0; i < ippGetCount(attr); ++i) ippSetString(message, &attr, i, kPayload);
      }
      ++index;
    } else if (tag == IPP_TAG_BEGIN_COLLECTION) {
      for (int i = 0; i < ippGetCount(attr); ++i) {
        index = Inject(ippGetCollection(attr, i), target, index, name);
      }
    }
  }
  return index;
}

struct Bytes {
  std::string data;
  size_t at = 0;
};
ssize_t ReadBytes(void* context, ipp_uchar_t* buffer, size_t length) {
  auto* bytes = static_cast<Bytes*>(context);
  const size_t n = std::min(length, bytes->data.size() - bytes->at);
  std::memcpy(buffer, bytes->data.data() + bytes->at, n);
  bytes->at += n;
  return static_cast<ssize_t>(n);
}
ssize_t WriteBytes(void* context, ipp_uchar_t* buffer, size_t length) {
  static_cast<Bytes*>(context)->data.append(reinterpret_cast<char*>(buffer), length);
  return static_cast<ssize_t>(length);
}

// The good answer with its target-th string attribute injected; the attribute's name in
// *name; the number of string attributes in *count.
std::string InjectedAnswer(const std::string& good, int target, std::string* name, int* count) {
  Bytes in{good};
  ipp_t* message = ippNew();
  if (ippReadIO(&in, ReadBytes, 1, nullptr, message) != IPP_STATE_DATA) {
    ippDelete(message);
    return std::string();
  }
  *count = Inject(message, target, 0, name);
  ippSetState(message, IPP_STATE_IDLE);
  Bytes out;
  ippWriteIO(&out, WriteBytes, 1, nullptr, message);
  ippDelete(message);
  return out.data;
}

// Every string attribute of a real printer's answer (presets, finishing templates and
// media collections included), in turn, carries the payload. Whatever the library makes
// of it, no PPD it writes holds a statement of the payload's.
TEST_F(IppHostileTest, InjectedStringsNeverBecomeStatements) {
  const char* const kForbidden[] = {"*FoomaticRIPCommandLine", "*cupsPreFilter",
                                    "*cupsFilter2: \"application/pdf application/vnd.injected",
                                    "*OpenUI *Injected", "*Injected", "*DefaultInjected",
                                    "*CloseUI: *Injected"};
  int count = 1;
  int written = 0;
  for (int target = 0; target < count; ++target) {
    std::string name;
    const std::string answer = InjectedAnswer(good_, target, &name, &count);
    ASSERT_FALSE(answer.empty());
    SCOPED_TRACE(name);
    HostilePrinter printer(HostilePrinter::kBody, answer);
    QDConnectionBlock block{};
    if (Connect(printer.uri(), &block) != 0) continue;  // refused outright: nothing written
    const std::string target_path = dir_.path() + "/injected-" + std::to_string(target) + ".ppd";
    const intptr_t status = GetPpd(&block, target_path);
    library_->api().Disconnect(library_->context(), &block);
    if (status != 0) {
      EXPECT_NE(access(target_path.c_str(), F_OK), 0) << "a failed call left a PPD";
      continue;
    }
    ++written;
    std::istringstream ppd(ReadFile(target_path));
    std::string line;
    while (std::getline(ppd, line)) {
      EXPECT_EQ(line.find('\r'), std::string::npos) << line;
      for (const char* statement : kForbidden) {
        EXPECT_NE(line.rfind(statement, 0), 0u) << "injected statement: " << line;
      }
    }
  }
  std::printf("%d string attributes injected, %d PPDs written\n", count, written);
  EXPECT_GT(count, 50);
  EXPECT_GT(written, 0) << "every injection refused: the check proves nothing";
}

// The printer's own job-presets-supported preset name with a quote and line breaks: the
// form that once wrote a command line into the PPD.
TEST_F(IppHostileTest, PresetNameCannotWriteACommandLine) {
  std::string answer = good_.substr(0, good_.size() - 1);  // without its end tag
  answer += ipp_bytes::Attribute(0x34, "job-presets-supported", "");
  answer += ipp_bytes::Attribute(0x4a, "", "preset-name");
  answer += ipp_bytes::Attribute(0x42, "", "Evil\"\n*FoomaticRIPCommandLine: \"touch /tmp/x\"\n*%");
  answer += ipp_bytes::Attribute(0x37, "", "");
  answer += '\x03';
  HostilePrinter printer(HostilePrinter::kBody, answer);
  QDConnectionBlock block{};
  ASSERT_EQ(Connect(printer.uri(), &block), 0);
  const std::string target = dir_.path() + "/preset.ppd";
  const intptr_t status = GetPpd(&block, target);
  library_->api().Disconnect(library_->context(), &block);
  if (status == 0) {
    const std::string ppd = ReadFile(target);
    EXPECT_EQ(ppd.find("\n*FoomaticRIPCommandLine"), std::string::npos);
  } else {
    EXPECT_NE(access(target.c_str(), F_OK), 0);
  }
}

// Another user (uid 65534) plants links to a file of ours at the names the PPD could be
// written under, in a sticky folder that user owns (where links are followed even with
// the kernel's link protection on). The file they point to never changes.
TEST_F(IppHostileTest, PlantedLinksInAStickyFolderAreNeverFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user (uid 65534)";
  ASSERT_EQ(chmod(dir_.path().c_str(), 0711), 0);
  const std::string secret = dir_.path() + "/secret";
  { std::ofstream(secret) << "precious\n"; }
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  const std::string shared = dir_.path() + "/shared";
  ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
  ASSERT_EQ(chown(shared.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const std::string target = shared + "/printer.ppd";

  // The names, made before the fork: the child only switches users and makes links.
  std::vector<std::string> names = {target, target + ".part", target + ".tmp", target + "~"};
  for (int n = 1; n <= 64; ++n) names.push_back(target + ".part" + std::to_string(getpid()) + "-" + std::to_string(n));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(2);
    for (const std::string& name : names) {
      if (symlink(secret.c_str(), name.c_str()) != 0) _exit(3);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second user planted nothing";

  HostilePrinter printer(HostilePrinter::kBody, good_);
  QDConnectionBlock block{};
  ASSERT_EQ(Connect(printer.uri(), &block), 0);
  const intptr_t written = GetPpd(&block, target);
  library_->api().Disconnect(library_->context(), &block);
  EXPECT_EQ(ReadFile(secret), "precious\n") << "a planted link was followed";
  struct stat info {};
  if (written == 0) {
    ASSERT_EQ(lstat(target.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << "the target is still the planted link";
    EXPECT_EQ(ReadFile(target).rfind("*PPD-Adobe:", 0), 0u);
  }
}

// A relative target is refused: resolved in this process, it would land in the working
// folder of whatever process loaded the library.
TEST_F(IppHostileTest, RelativeTargetIsRefused) {
  HostilePrinter printer(HostilePrinter::kBody, good_);
  QDConnectionBlock block{};
  ASSERT_EQ(Connect(printer.uri(), &block), 0);
  char* previous = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  EXPECT_LT(GetPpd(&block, "relative.ppd"), 0);
  EXPECT_LT(GetPpd(&block, "sub/../relative.ppd"), 0);
  EXPECT_NE(access((dir_.path() + "/relative.ppd").c_str(), F_OK), 0);
  EXPECT_EQ(GetPpd(&block, dir_.path() + "/absolute.ppd"), 0);
  ASSERT_EQ(chdir(previous), 0);
  free(previous);
  library_->api().Disconnect(library_->context(), &block);
}

// The good answer with another printer-name (the attribute re-encoded in place: an IPP
// message carries no length of its own).
std::string WithPrinterName(const std::string& answer, const std::string& name) {
  const std::string key = std::string("\x42\x00\x0c", 3) + "printer-name";
  const size_t at = answer.find(key);
  if (at == std::string::npos) return std::string();
  const size_t length = (static_cast<uint8_t>(answer[at + key.size()]) << 8) |
                        static_cast<uint8_t>(answer[at + key.size() + 1]);
  return answer.substr(0, at) + ipp_bytes::Attribute(0x42, "printer-name", name) +
         answer.substr(at + key.size() + 2 + length);
}

// The lists of one request (connect, features, installables, e-mail, defaults, both
// virtual-printer lists, the PPD) cost the printer one Get-Printer-Attributes while the
// kept answer is fresh, also when the calls of the session come from several threads at
// once; without a window each call asks, and after the window the next call asks again.
TEST_F(IppHostileTest, OneRequestOfAllListsAsksThePrinterOnce) {
  struct Case {
    const char* what;
    int freshMs;
    int threads;
    size_t asked;  // requests that reach the printer for connect and one round of calls
  };
  for (const Case& c : {Case{"kept, one thread", 60000, 1, 1}, Case{"kept, four threads", 60000, 4, 1},
                        Case{"asked each time", 0, 1, 8}}) {
    SCOPED_TRACE(c.what);
    HostilePrinter printer({{"/ipp/print", good_}});
    Library library(kLimitMs, c.freshMs);
    ASSERT_TRUE(library.loaded());
    QDConnectionBlock block{};
    const std::u16string address = Utf16(printer.uri());
    ASSERT_EQ(library.api().Connect(library.context(), address.c_str(), &block), 0);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < c.threads; ++t) {
      threads.emplace_back([&, t] {
        intptr_t status = 0;
        if (library.Features(&block, &status).empty() || status < 0) ++failures;
        if (library.Installables(&block, &status).empty() || status < 0) ++failures;
        QDEmailNotification info;
        if (library.api().GetEMailNotifyInfo(library.context(), &block, &info, 0) != 0) ++failures;
        library.Defaults(&block, &status);
        if (status < 0) ++failures;
        Pairs first, second;
        for (int round = 0; round < 2; ++round) {  // 0x10 and 0x20 run the call twice
          if (library.VirtualPrinter(&block, "", &first, &second) != 0) ++failures;
        }
        const std::u16string target = Utf16(dir_.path() + "/fresh" + std::to_string(t) + ".ppd");
        if (library.api().GetPPD(library.context(), &block, target.c_str()) != 0) ++failures;
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(printer.requests().size(), c.asked);
    library.api().Disconnect(library.context(), &block);
  }

  // Past the window the printer is asked again.
  HostilePrinter printer({{"/ipp/print", good_}});
  Library library(kLimitMs, 200);
  QDConnectionBlock block{};
  const std::u16string address = Utf16(printer.uri());
  ASSERT_EQ(library.api().Connect(library.context(), address.c_str(), &block), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_FALSE(library.Features(&block).empty());
  EXPECT_FALSE(library.Installables(&block).empty());
  EXPECT_EQ(printer.requests().size(), 2u);
  library.api().Disconnect(library.context(), &block);
}

// A virtual printer name is the session's printer itself unless it names another printer
// of the same server: a queue at /printers/<name> (or /ipp/print/<name>), or a resource
// given as a path. A name the server answers nothing for gives the printer's own lists,
// not a failure.
TEST_F(IppHostileTest, VirtualPrinterNameFindsAnotherQueueOfTheSameServer) {
  const std::string own = WithPrinterName(good_, "Front Desk");
  const std::string other = WithPrinterName(good_, "Back Office");
  ASSERT_FALSE(own.empty());
  HostilePrinter printer({{"/ipp/print", own}, {"/printers/Back%20Office", other},
                          {"/ipp/print/Lab", WithPrinterName(good_, "Lab")}});
  Library library(kLimitMs, 0);
  QDConnectionBlock block{};
  const std::u16string address = Utf16(printer.uri());
  ASSERT_EQ(library.api().Connect(library.context(), address.c_str(), &block), 0);
  struct Case {
    const char* name;
    const char* printerName;          // printer-name of the second list
    std::vector<std::string> asked;   // the resources asked, in order
  };
  const Case cases[] = {
      {"", "Front Desk", {"/ipp/print"}},
      {"front desk", "Front Desk", {"/ipp/print"}},
      {"Back Office", "Back Office", {"/ipp/print", "/printers/Back%20Office"}},
      {"Lab", "Lab", {"/ipp/print", "/printers/Lab", "/ipp/print/Lab"}},
      {"Nobody", "Front Desk", {"/ipp/print", "/printers/Nobody", "/ipp/print/Nobody"}},
      {"/printers/Back Office", "Back Office", {"/printers/Back%20Office"}},
      {"/printers/none", "Front Desk", {"/printers/none", "/ipp/print"}},
      // Names that would change the request or the path's shape name no other printer.
      {"../ipp/print/Lab", "Front Desk", {"/ipp/print"}},
      {"b\r\nX: y", "Front Desk", {"/ipp/print"}},
      {"/printers/Back Office\r\nX: y", "Front Desk", {"/ipp/print"}},
      {"Lab?x", "Front Desk", {"/ipp/print"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = printer.requests().size();
    Pairs first, second;
    ASSERT_EQ(library.VirtualPrinter(&block, c.name, &first, &second), 0);
    EXPECT_EQ(ValueOf(second, "printer-name"), c.printerName);
    EXPECT_FALSE(first.empty());
    const std::vector<std::string> all = printer.requests();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()), c.asked);
  }
  library.api().Disconnect(library.context(), &block);
}

}  // namespace
}  // namespace ipp_test
