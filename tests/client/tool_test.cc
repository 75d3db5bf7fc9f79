// The bidi tool's commands, run in-process over descriptions in a scratch folder.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "client/tool.h"
#include "tests/support_lib/test_data.h"

namespace client {
namespace {

using ::testing::HasSubstr;
using nlohmann::json;

// Runs the command-line tool in-process and compares its exit code, normal output and error output
// with exact text or parsed JSON. Each test gets a fresh scratch folder, writes descriptions into
// it with Write, and passes their paths to Run. The tool puts its cache files in the same folder,
// so a test can look for them, copy them or damage them. Run empties both streams first, so every
// check speaks of the latest run alone.
class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so the pattern has to be a writable string; the
    // result points into it and is copied into dir_ before the string goes.
    std::string pattern = (std::filesystem::temp_directory_path() / "bidi-tool-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  // Takes along what the tool itself wrote beside the descriptions, not just the files from Write.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = (dir_ / name).string();
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the path is returned. Binary mode keeps line breaks as given.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  int Run(const std::vector<std::string>& args) {
    // A test that needs the output of one run after the next must copy or parse it first.
    out_.str("");
    err_.str("");
    return RunTool(args, out_, err_);
  }

  std::filesystem::path dir_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(ToolTest, CheckWritesThenReusesTheCacheFile) {
  const std::string ppd = Write("full.ppd", bidi_test::ReadDataFile("config/full.ppd"));
  ASSERT_EQ(Run({"ppd", "check", ppd}), 0) << err_.str();
  EXPECT_EQ(out_.str(), ppd + ": 12 keys, 15 options, 2 constraints, cache written\n");
  ASSERT_TRUE(std::filesystem::exists(dir_ / "full.PBJ"));

  // The same description and cache file under another path, as a second process finds
  // them: the model comes from the cache file.
  std::filesystem::create_directory(dir_ / "copy");
  for (const char* name : {"full.ppd", "full.PBJ"}) {
    std::filesystem::copy_file(dir_ / name, dir_ / "copy" / name);
  }
  // A copied file does not keep its modification time, so the description's is set back to the
  // original's before the cache file is expected to be accepted.
  std::filesystem::last_write_time(dir_ / "copy" / "full.ppd",
                                   std::filesystem::last_write_time(dir_ / "full.ppd"));
  const std::string copy = (dir_ / "copy" / "full.ppd").string();
  ASSERT_EQ(Run({"ppd", "check", copy}), 0) << err_.str();
  EXPECT_EQ(out_.str(), copy + ": 12 keys, 15 options, 2 constraints, cache used\n");
}

// Findings come as file:line:, in reading order, includes under their own names; a
// query whose only fault is its value form is no finding.
TEST_F(ToolTest, LintListsFindingsByFileAndLine) {
  const std::string inc = Write("inc.ppd", "*X: 1\n*PageSize A4: \"a4\" junk\n");
  const std::string ppd = Write("lint.ppd",
                                "*PPD-Adobe: \"4.3\"\n"
                                "*LanguageVersion: English\n"
                                "*ModelName: \"A\"\n"
                                "*ModelName: \"B\"\n"
                                "*OpenUI *Duplex: PickOne\n"
                                "*Duplex: \"x\"\n"
                                "*DefaultDuplex: \"None\"\n"
                                "*Duplex None: \"d\"\n"
                                "*?Duplex: \"query\nmore\"\n"
                                "*CloseUI: *Duplex\n"
                                "*Font Garamond: \"(501.008)\" ExtendedRoman ROM\n"
                                "*Include: \"inc.ppd\"\n");
  // Findings do not make the check fail: the description is still built, so the exit code is 0.
  ASSERT_EQ(Run({"ppd", "check", "--lint", ppd}), 0) << err_.str();
  // Text after a closing quote has two outcomes here: *Font Garamond keeps its value as a string,
  // while *PageSize A4 in the included file is dropped.
  EXPECT_EQ(out_.str(), ppd + ": 6 keys, 2 options, 0 constraints, cache written\n"
            "  " + ppd + ":4: *ModelName: duplicate\n"
            "  " + ppd + ":6: *Duplex: missing option keyword\n"
            "  " + ppd + ":7: *DefaultDuplex: wrong value form\n"
            "  " + ppd + ":12: *Font Garamond: text after the closing quote; read as a string value\n"
            "  " + inc + ":2: *PageSize A4: text after the closing quote; statement dropped\n");
}

// A refused description names the statement that stopped it.
TEST_F(ToolTest, LintNamesTheStatementThatStoppedARefusedFile) {
  const std::string bad =
      Write("bad.ppd", "*PPD-Adobe: \"4.3\"\n*ModelName: \"x\ny\" junk\n*NickName: \"z\"\n");
  EXPECT_EQ(Run({"ppd", "check", "--lint", bad}), 1);
  // The refusal goes to the error stream, while the finding that explains it goes to normal
  // output.
  EXPECT_EQ(err_.str(), "bidi: " + bad + ": cannot be built\n");
  EXPECT_EQ(out_.str(),
            "  " + bad + ":2: *ModelName: statement cannot be read; reading stopped here\n");
}

TEST_F(ToolTest, FilesThatCannotBeReadOrBuiltFailWithOneLine) {
  const std::string good = Write("good.ppd", bidi_test::ReadDataFile("config/full.ppd"));
  const std::string bad = Write("bad.ppd", "*PPD-Adobe: \"4.3\"\n*ModelName: \"x\ny\" junk\n");
  const std::string missing = (dir_ / "missing.ppd").string();
  const std::string fifo = (dir_ / "fifo.ppd").string();
  // Opening a FIFO for reading waits for a writer, and none comes here, so the tool has to refuse
  // it by its file type or this test would hang.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The good file stands between failing ones: a failure does not stop the files after it, yet one
  // is enough to make the exit code 1.
  EXPECT_EQ(Run({"ppd", "check", missing, good, bad, fifo}), 1);
  EXPECT_THAT(out_.str(), HasSubstr(good + ": 12 keys"));
  EXPECT_EQ(err_.str(), "bidi: " + missing + ": No such file or directory\nbidi: " + bad +
                            ": cannot be built\nbidi: " + fifo + ": not a regular file\n");
  EXPECT_EQ(Run({"ppd", "show", dir_.string()}), 1);
  EXPECT_EQ(err_.str(), "bidi: " + dir_.string() + ": not a regular file\n");
  EXPECT_EQ(Run({"pbj", "show", missing}), 1);
  // Exit code 2 marks a wrong command line (no file, an unknown option, an unknown command), as
  // against 1 for a file that fails.
  EXPECT_EQ(Run({"ppd", "check"}), 2);
  EXPECT_EQ(Run({"ppd", "show", "--yaml", good}), 2);
  EXPECT_EQ(Run({"frobnicate"}), 2);
  EXPECT_THAT(err_.str(), HasSubstr("usage: bidi"));
}

TEST_F(ToolTest, ShowJsonHoldsTheModel) {
  const std::string ppd = Write("full.ppd", bidi_test::ReadDataFile("config/full.ppd"));
  // Naming one file twice gives two lines, each a complete JSON object, and both must be equal.
  ASSERT_EQ(Run({"ppd", "show", "--json", ppd, ppd}), 0) << err_.str();
  std::istringstream lines(out_.str());
  std::string line;
  std::vector<json> objects;
  while (std::getline(lines, line)) objects.push_back(json::parse(line));
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0], objects[1]);
  const json& model = objects[0];
  EXPECT_EQ(model["file"], ppd);
  EXPECT_EQ(model["language"], "en");
  EXPECT_EQ(model["codePage"], 1252);
  EXPECT_EQ(model["langId"], 0x409);
  const json* duplex = nullptr;
  const json* booklet = nullptr;
  for (const json& key : model["keys"]) {
    if (key["keyword"] == "*Duplex") duplex = &key;
    if (key["keyword"] == "*Booklet") booklet = &key;
  }
  ASSERT_NE(duplex, nullptr);
  EXPECT_EQ((*duplex)["translation"], "Two-Sided");
  EXPECT_EQ((*duplex)["class"], "CKeyOptSetting");
  EXPECT_EQ((*duplex)["value"], "None");
  // JSON arrays compare in order, so this also pins the order of the options.
  EXPECT_EQ((*duplex)["options"],
            json::parse(R"([{"keyword":"None","translation":"Off","value":"d0"},
                            {"keyword":"DuplexNoTumble","translation":"Long Edge","value":"d1"},
                            {"keyword":"DuplexTumble","translation":"Short Edge","value":"d2"}])"));
  ASSERT_NE(booklet, nullptr);
  EXPECT_FALSE(booklet->contains("value"));  // no default
  EXPECT_EQ((*booklet)["translation"], "*Booklet");
  const json letterRule = json::parse(
      R"({"key":"*PageSize","option":"Letter","excludes":[{"key":"*Duplex","option":"DuplexTumble"}]})");
  // The rule may stand anywhere in the list; the size check below keeps extra rules out.
  EXPECT_THAT(model["pageSizeConstraints"]["11"], ::testing::Contains(letterRule));
  EXPECT_EQ(model["pageSizeConstraints"]["11"].size(), 2u);
  EXPECT_EQ(model["pageSizeConstraints"]["12"].size(), 2u);
}

// A description that declares a key of every class the factory makes from a description:
// each key shows its class and its default as text. The password key stores ciphertext,
// so its clear default proves the text pair decrypts; the mixed-media table starts empty
// and the string set has no text form, so neither shows a value.
TEST_F(ToolTest, ShowJsonNamesTheClassAndValueOfEveryKeyClass) {
  const std::string ppd =
      Write("every.ppd", bidi_test::ReadDataFile("config/every_key_class.ppd"));
  ASSERT_EQ(Run({"ppd", "show", "--json", ppd}), 0) << err_.str();
  const json model = json::parse(out_.str());
  struct Expected {
    const char* keyword;
    const char* className;
    const char* value;  // null: no value shown
  };
  // Values are expected as text even for numbers: a whole range shows as 7, a fractional one with
  // six decimals as 1.250000.
  const Expected expected[] = {
      {"*Duplex", "CKeyOptSetting", "None"},
      {"*QDDarkness", "CKeyRangeSetting", "7"},
      {"*QDGamma", "CKeyRangeSetting", "1.250000"},
      {"*QDScale", "CKeyScaleRange", "150"},
      {"*QD_NUMCOPIES", "CKeyCopiesRange", "3"},
      {"*QDNote", "CKeyNoteSetting", "Hello"},
      {"*CustomPrintSize", "CKeyCustPrintSz", "False"},
      {"*~QDSimulation", "CKeyHuewellBiDi", "Offset"},
      {"*QDUserAuthPwd", "CKeyPasswordStr", "secret"},
      {"*QD_WatermarkStr", "CKeyWatermarkStr", "DRAFT"},
      {"*QDMedia", "CKeyMMediaSetting", nullptr},
      {"*QDFolders", "CKeySoupSetting", nullptr},
  };
  for (const Expected& want : expected) {
    SCOPED_TRACE(want.keyword);
    const json* found = nullptr;
    for (const json& key : model["keys"]) {
      if (key["keyword"] == want.keyword) found = &key;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ((*found)["class"], want.className);
    if (want.value != nullptr) {
      // The fallback turns a missing value into an ordinary mismatch; indexing a const object by
      // an absent name would be undefined.
      EXPECT_EQ(found->value("value", "<none>"), want.value);
    } else {
      EXPECT_FALSE(found->contains("value")) << found->dump();
    }
  }

  // The same description read back from its cache file (another path, as a second
  // process finds it) shows the same model, the password still in clear.
  std::filesystem::create_directory(dir_ / "copy");
  for (const char* name : {"every.ppd", "every.PBJ"}) {
    std::filesystem::copy_file(dir_ / name, dir_ / "copy" / name);
  }
  std::filesystem::last_write_time(dir_ / "copy" / "every.ppd",
                                   std::filesystem::last_write_time(dir_ / "every.ppd"));
  const std::string copy = (dir_ / "copy" / "every.ppd").string();
  // The check runs first because its output tells that the cache file was used; only then does
  // comparing the shown model say something about the cached form.
  ASSERT_EQ(Run({"ppd", "check", copy}), 0) << err_.str();
  ASSERT_THAT(out_.str(), HasSubstr("cache used"));
  ASSERT_EQ(Run({"ppd", "show", "--json", copy}), 0) << err_.str();
  json cached = json::parse(out_.str());
  // The path is the one member that rightly differs between the two, so it is evened out before
  // the whole models are compared.
  cached["file"] = ppd;
  EXPECT_EQ(cached, model);
}

TEST_F(ToolTest, PbjShowDecodesAGoodFileAndFlagsADamagedOne) {
  const std::string ppd = Write("full.ppd", bidi_test::ReadDataFile("config/full.ppd"));
  ASSERT_EQ(Run({"ppd", "check", ppd}), 0);
  const std::string pbj = (dir_ / "full.PBJ").string();
  ASSERT_EQ(Run({"pbj", "show", "--json", pbj}), 0) << err_.str();
  json report = json::parse(out_.str());
  EXPECT_TRUE(report["valid"].get<bool>());
  ASSERT_EQ(report["blocks"].size(), 13u);
  for (const json& block : report["blocks"]) {
    EXPECT_TRUE(block["checked"].get<bool>()) << block["index"];
    EXPECT_FALSE(block["contents"].is_null()) << block["index"];
  }
  // Block 10 is the string pool, and its first string is the language.
  EXPECT_EQ(report["blocks"][10]["contents"][0], "en");
  EXPECT_THAT(report["blocks"][7]["contents"],
              ::testing::Contains(json::parse(R"({"key":"*Duplex","class":"CKeyOptSetting","value":"None"})")));

  // One changed byte inside block 3: the header still reads, the block does not check.
  std::fstream file(pbj, std::ios::in | std::ios::out | std::ios::binary);
  // The offset comes from the report of the undamaged file, so it is read before report is
  // replaced below.
  const uint32_t at = report["blocks"][3]["offset"].get<uint32_t>() + 20;
  file.seekg(at);
  // Flipping one bit changes the byte whatever it held, for example 0x00 to 0x40 or 0x41 to 0x01,
  // and a CRC-16 detects every single-bit change.
  const char byte = static_cast<char>(file.get() ^ 0x40);
  // Reading moved the shared file position on by one; seeking back hits the same byte and is also
  // required between a read and a write on one stream.
  file.seekp(at);
  file.put(byte);
  // Closing flushes the changed byte to disk before the tool opens the file.
  file.close();
  // A damaged block does not fail the command: it is reported as not checked and its contents are
  // left out, whereas the four-byte file below gives exit code 1.
  ASSERT_EQ(Run({"pbj", "show", "--json", pbj}), 0);
  report = json::parse(out_.str());
  EXPECT_FALSE(report["blocks"][3]["checked"].get<bool>());
  EXPECT_FALSE(report["blocks"][3].contains("contents"));

  Write("short.PBJ", "tiny");
  EXPECT_EQ(Run({"pbj", "show", (dir_ / "short.PBJ").string()}), 1);
  EXPECT_THAT(err_.str(), HasSubstr("too short"));
}

}  // namespace
}  // namespace client
