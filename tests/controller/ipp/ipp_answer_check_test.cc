// The checks under the IPP controller library's entry points, on their own: the walk over
// an answer's encoding (depth, values, where the attributes end, fed whole or a byte at a
// time), the cleaning of parsed values, the statement check of a generated PPD (real
// generator output passes, each form of smuggled statement fails), and the exclusive
// replacement of a file.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controller/ipp/answer_limits.h"
#include "controller/ipp/answer_reader.h"
#include "controller/ipp/attribute_mapping.h"
#include "controller/ipp/encoding_scanner.h"
#include "controller/ipp/ppd_check.h"
#include "controller/ipp/ppd_generator.h"
#include "controller/ipp/safe_file.h"

// Debian's libcupsfilters PPD generator leaks a cups array and its strings on some of its
// failure paths (see fuzz/ipp_answer_fuzz.supp); the generator runs in this process, so a
// leak-checking build is told of that one leak. Full unwinding lets the report reach the
// generator's frame through libcups, which has no frame pointers.
extern "C" const char* __lsan_default_suppressions() { return "leak:ppdCreateFromIPP2\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {

using ipp::EncodingScanner;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Seeds() {
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::directory_iterator(BIDI_IPP_SEEDS)) {
    paths.push_back(entry.path().string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::string Attribute(uint8_t tag, const std::string& name, const std::string& value) {
  std::string bytes(1, static_cast<char>(tag));
  bytes += static_cast<char>(name.size() >> 8);
  bytes += static_cast<char>(name.size() & 0xff);
  bytes += name;
  bytes += static_cast<char>(value.size() >> 8);
  bytes += static_cast<char>(value.size() & 0xff);
  return bytes + value;
}

std::string Answer(const std::string& printerAttributes) {
  std::string bytes("\x02\x00\x00\x00\x00\x00\x00\x01\x01", 9);
  bytes += Attribute(0x47, "attributes-charset", "utf-8");
  bytes += Attribute(0x48, "attributes-natural-language", "en");
  return bytes + '\x04' + printerAttributes + '\x03';
}

std::string Nested(int depth) {
  std::string bytes = Attribute(0x34, "media-col-default", "");
  for (int i = 1; i < depth; ++i) bytes += Attribute(0x4a, "", "media-col") + Attribute(0x34, "", "");
  for (int i = 0; i < depth; ++i) bytes += Attribute(0x37, "", "");
  return bytes;
}

EncodingScanner::Result ScanWhole(const std::string& bytes) {
  EncodingScanner scanner;
  return scanner.Scan(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The same bytes a byte at a time, as a drip-fed answer arrives.
EncodingScanner::Result ScanByBytes(const std::string& bytes) {
  EncodingScanner scanner;
  EncodingScanner::Result result = EncodingScanner::kNeedMore;
  for (size_t n = 0; n <= bytes.size() && result == EncodingScanner::kNeedMore; ++n) {
    result = scanner.Scan(reinterpret_cast<const uint8_t*>(bytes.data()), n);
  }
  return result;
}

TEST(EncodingScannerTest, RefusesWhatLibcupsMustNotParse) {
  std::string manyValues = Attribute(0x21, "copies-supported", std::string("\0\0\0\1", 4));
  for (size_t i = 0; i < ipp::kMaxAnswerValues; ++i) {
    manyValues += Attribute(0x21, "", std::string("\0\0\0\1", 4));
  }
  struct Case {
    const char* what;
    std::string bytes;
    EncodingScanner::Result expected;
  };
  const Case cases[] = {
      {"nested to the limit", Answer(Nested(ipp::kMaxCollectionDepth)), EncodingScanner::kComplete},
      {"nested one deeper", Answer(Nested(ipp::kMaxCollectionDepth + 1)), EncodingScanner::kTooDeep},
      {"nested 100000 deep", Answer(Nested(100000)), EncodingScanner::kTooDeep},
      {"one value too many", Answer(manyValues), EncodingScanner::kTooMany},
      {"an end without a beginning", Answer(Attribute(0x37, "", "")), EncodingScanner::kMalformed},
      {"a group inside a collection",
       Answer(Attribute(0x34, "media-col", "") + '\x04' + Attribute(0x37, "", "")),
       EncodingScanner::kMalformed},
      {"a name longer than IPP allows",
       Answer(Attribute(0x44, std::string(40000, 'n'), "k")), EncodingScanner::kMalformed},
      {"cut short", Answer(Attribute(0x44, "sides-default", "one-sided")).substr(0, 60),
       EncodingScanner::kNeedMore},
      {"a header alone", std::string("\x02\x00\x00", 3), EncodingScanner::kNeedMore},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ScanWhole(c.bytes), c.expected);
    if (c.bytes.size() < 200000) {
      EXPECT_EQ(ScanByBytes(c.bytes), c.expected);
    }
  }
}

// Real answers pass, end where libcups' reader ends, and document data after the
// attributes is not taken for attributes.
TEST(EncodingScannerTest, RealAnswersEndAtTheirEndTag) {
  for (const std::string& path : Seeds()) {
    SCOPED_TRACE(path);
    const std::string bytes = ReadFile(path);
    EncodingScanner scanner;
    const std::string withData = bytes + "%PDF-1.7 document data";
    ASSERT_EQ(scanner.Scan(reinterpret_cast<const uint8_t*>(withData.data()), withData.size()),
              EncodingScanner::kComplete);
    EXPECT_EQ(scanner.end(), bytes.size());
    EXPECT_GE(scanner.deepest(), 1);
    EXPECT_NE(ipp::ParseAnswer(reinterpret_cast<const uint8_t*>(withData.data()), withData.size()),
              nullptr);
  }
}

// Text and name values are cleaned wherever they are; any other string holding a quote
// or a control character takes its attribute with it.
TEST(CleanAnswerTest, NoValueKeepsAQuoteOrAControlCharacter) {
  const std::string bytes = Answer(
      Attribute(0x41, "printer-info", "Front \"desk\"\nfloor 2") +
      Attribute(0x44, "media-default", "iso_a4_210x297mm") +
      Attribute(0x44, "output-bin-default", "face\"up") +
      Attribute(0x45, "printer-more-info", "http://x/\"\n*cupsFilter2") +
      Attribute(0x34, "job-presets-supported", "") + Attribute(0x4a, "", "preset-name") +
      Attribute(0x42, "", "Best \"Photo\"") + Attribute(0x37, "", "") +
      Attribute(0x42, "printer-name", "Front\r\n*cupsFilter2: \"x\""));
  ipp::IppMessage answer =
      ipp::ParseAnswer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  ASSERT_NE(answer, nullptr);
  ASSERT_TRUE(ipp::CleanAnswer(answer.get()));
  auto text = [&](const char* name) {
    ipp_attribute_t* attr = ippFindAttribute(answer.get(), name, IPP_TAG_ZERO);
    return attr != nullptr ? std::string(ippGetString(attr, 0, nullptr)) : std::string("<gone>");
  };
  EXPECT_EQ(text("printer-info"), "Front 'desk' floor 2");
  EXPECT_EQ(text("media-default"), "iso_a4_210x297mm");
  EXPECT_EQ(text("output-bin-default"), "<gone>");
  EXPECT_EQ(text("printer-more-info"), "<gone>");
  ipp_attribute_t* presets = ippFindAttribute(answer.get(), "job-presets-supported", IPP_TAG_ZERO);
  ASSERT_NE(presets, nullptr);
  ipp_attribute_t* name = ippFindAttribute(ippGetCollection(presets, 0), "preset-name", IPP_TAG_ZERO);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::string(ippGetString(name, 0, nullptr)), "Best 'Photo'");
  // libcups' validation refuses line breaks in a name: cleaned or gone, never kept.
  const std::string printerName = text("printer-name");
  EXPECT_TRUE(printerName == "<gone>" || !ipp::HasUnsafeByte(printerName.data(), printerName.size()))
      << printerName;
}

// An attribute or member that the mapping or the generator reads, sent with another
// syntax or an out-of-band value, takes its top-level attribute with it; attributes
// nobody reads keep whatever syntax they came with.
TEST(CleanAnswerTest, AttributesOfAnotherSyntaxAreDropped) {
  const std::string one(4, '\0');
  const std::string bytes = Answer(
      Attribute(0x2a, "print-rendering-intent-default", "auto") +    // undefined tag
      Attribute(0x21, "media-default", std::string("\0\0\0\1", 4)) +  // integer, not keyword
      Attribute(0x13, "printer-make-and-model", "") +                 // no-value
      Attribute(0x34, "media-col-default", "") + Attribute(0x4a, "", "media-size") +
      Attribute(0x34, "", "") + Attribute(0x4a, "", "x-dimension") +
      Attribute(0x44, "", "wide") + Attribute(0x37, "", "") + Attribute(0x37, "", "") +
      Attribute(0x34, "media-col-ready", "") + Attribute(0x4a, "", "media-size") +
      Attribute(0x34, "", "") + Attribute(0x4a, "", "x-dimension") +
      Attribute(0x33, "", one + std::string("\0\0\x52\x08", 4)) +
      Attribute(0x37, "", "") + Attribute(0x37, "", "") +
      Attribute(0x44, "sides-default", "one-sided") +
      Attribute(0x41, "media-default-vendor-note", "kept") +
      Attribute(0x21, "vendor-level", std::string("\0\0\0\7", 4)));
  ipp::IppMessage answer =
      ipp::ParseAnswer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  ASSERT_NE(answer, nullptr);
  ASSERT_TRUE(ipp::CleanAnswer(answer.get()));
  auto kept = [&](const char* name) {
    return ippFindAttribute(answer.get(), name, IPP_TAG_ZERO) != nullptr;
  };
  EXPECT_FALSE(kept("print-rendering-intent-default"));
  EXPECT_FALSE(kept("media-default"));
  EXPECT_FALSE(kept("printer-make-and-model"));
  EXPECT_FALSE(kept("media-col-default"));
  EXPECT_TRUE(kept("media-col-ready"));  // a range is a dimension's other syntax
  EXPECT_TRUE(kept("sides-default"));
  EXPECT_TRUE(kept("media-default-vendor-note"));
  EXPECT_TRUE(kept("vendor-level"));
}

// Real answers keep every attribute: each has the syntax it is read as.
TEST(CleanAnswerTest, RealAnswersLoseNothing) {
  for (const std::string& path : Seeds()) {
    if (path.find("/ippeveprinter-") == std::string::npos) continue;  // a fuzzer's find
    SCOPED_TRACE(path);
    const std::string bytes = ReadFile(path);
    ipp::IppMessage answer =
        ipp::ParseAnswer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_NE(answer, nullptr);
    auto count = [&] {
      int n = 0;
      for (ipp_attribute_t* a = ippFirstAttribute(answer.get()); a; a = ippNextAttribute(answer.get())) ++n;
      return n;
    };
    const int before = count();
    ASSERT_TRUE(ipp::CleanAnswer(answer.get()));
    EXPECT_EQ(count(), before);
  }
}

// A printer's answer (found by fuzzing) whose print-rendering-intent-default had an
// undefined value tag: the generator copied the keyword that was not there and the
// service died. Cleaned, it makes a PPD that passes the check.
TEST(PpdCheckTest, AnAnswerThatKilledTheGeneratorMakesAPpd) {
  const std::string bytes = ReadFile(std::string(BIDI_IPP_FINDINGS) + "/rendering-intent-undefined-tag.bin");
  ASSERT_FALSE(bytes.empty());
  ipp::IppMessage answer =
      ipp::ParseAnswer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  ASSERT_NE(answer, nullptr);
  ASSERT_TRUE(ipp::CleanAnswer(answer.get()));
  std::string problem;
  EXPECT_FALSE(ipp::MakePrinterPpd(answer.get(), &problem).empty()) << problem;
}

// What the generator makes of real printers' answers passes the check (the answers
// without a document format give no PPD at all).
TEST(PpdCheckTest, GeneratedPpdsOfRealAnswersPass) {
  int made = 0;
  for (const std::string& path : Seeds()) {
    SCOPED_TRACE(path);
    const std::string bytes = ReadFile(path);
    ipp::IppMessage answer =
        ipp::ParseAnswer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_NE(answer, nullptr);
    ASSERT_TRUE(ipp::CleanAnswer(answer.get()));
    std::string problem;
    const std::string ppd = ipp::MakePrinterPpd(answer.get(), &problem);
    if (problem == "the generator failed") continue;
    EXPECT_FALSE(ppd.empty()) << problem;
    made += !ppd.empty();
  }
  EXPECT_GE(made, 3);
}

TEST(PpdCheckTest, SmuggledStatementsFail) {
  const std::string head = "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n";
  const char* const bad[] = {
      "*FoomaticRIPCommandLine: \"touch /tmp/x\"\n",
      "*cupsFilter: \"application/pdf 0 /tmp/x\"\n",
      "*cupsFilter2: \"application/pdf application/pdf 0 /tmp/x\"\n",
      "*cupsPreFilter: \"application/pdf 0 /tmp/x\"\n",
      "*APPrinterIconPath: \"/tmp/x.icns\"\n",
      "*JCLBegin: \"@PJL\"\n",
      "*OpenUI *Evil/Evil: PickOne\n",
      "*CloseUI: *Evil\n",
      "*NickName: \"x\" *cupsFilter2: \"a b 0 c\"\n",
      "*NickName: \"x\ny\"\n",
      "*ModelName: \"unclosed\n",
      "a stray line\n",
      "*NickName: x\"y\n",
      "*Manufacturer: \"a\r\"\n",
      "*APPrinterPreset Best: \"\n*FoomaticRIPCommandLine: x\n\"\n",
      "*APPrinterPreset Best: \"\n*cupsPrintQuality High\n\" \"\n",
      "*APPrinterPreset Best: \"\n*cupsPrintQuality High\n",
      // Lines that libcups takes for comments but the service's configuration reads as
      // statements: only the exact lines of our BiDi group pass.
      "*%FoomaticRIPCommandLine: \"touch /tmp/x\"\n",
      "*%KVRUI_cupsFilter: \"application/pdf 0 /tmp/x\"\n",
      "*%KVRUI_KVRJobNote *printer-name/printer-name: 255: x\n",
      "*%KVRUI_DefaultBIDI_EmailReady: Maybe\n",
      "*%JobNote *QDNote/Note: 127: note\n",
      "*%PS_OpenUI *Evil/Evil: PickOne\n",
  };
  for (const char* statement : bad) {
    SCOPED_TRACE(statement);
    std::string problem;
    EXPECT_FALSE(ipp::CheckGeneratedPpd(head + statement, &problem));
    EXPECT_FALSE(problem.empty());
  }
  EXPECT_FALSE(ipp::CheckGeneratedPpd("*FoomaticRIPCommandLine: \"x\"\n", nullptr)) << "no header";
  const std::string good = head +
      "*cupsFilter2: \"application/pdf application/pdf 0 -\"\n"
      "*APPrinterPreset Best Photo: \"\n*cupsPrintQuality High\n*print-color-mode color\n\"\n*End\n"
      "*OpenUI *OptionTrayTray1: Boolean\n*DefaultOptionTrayTray1: True\n"
      "*OptionTrayTray1 True/Installed: \"\"\n*CloseUI: *OptionTrayTray1\n"
      "*% a comment\n*%\n" +
      ipp::BidiStatusGroup(true) + ipp::BidiStatusGroup(false);
  std::string problem;
  EXPECT_TRUE(ipp::CheckGeneratedPpd(good, &problem)) << problem;
}

class ReplaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "bidi-replace-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string dir_;
};

// A link at the target is replaced, never written through; nothing else is left behind.
TEST_F(ReplaceFileTest, ReplacesALinkAtTheTargetWithoutFollowingIt) {
  const std::string other = dir_ + "/other";
  { std::ofstream(other) << "keep\n"; }
  const std::string target = dir_ + "/target.ppd";
  ASSERT_EQ(symlink(other.c_str(), target.c_str()), 0);
  ASSERT_TRUE(ipp::ReplaceFile(target, "new\n"));
  EXPECT_EQ(ReadFile(other), "keep\n");
  struct stat info {};
  ASSERT_EQ(lstat(target.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(ReadFile(target), "new\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"other", "target.ppd"}));
}

TEST_F(ReplaceFileTest, RefusesRelativeAndUnwritableTargets) {
  EXPECT_FALSE(ipp::ReplaceFile("relative.ppd", "x"));
  EXPECT_FALSE(ipp::ReplaceFile(dir_ + "/", "x"));
  EXPECT_FALSE(ipp::ReplaceFile(dir_ + "/missing/target.ppd", "x"));
  // A folder in the target's place: the rename fails, and the temporary file goes.
  ASSERT_EQ(mkdir((dir_ + "/folder").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir_ + "/folder/inner").c_str(), 0755), 0);
  EXPECT_FALSE(ipp::ReplaceFile(dir_ + "/folder", "x"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"folder"}));
}

}  // namespace
