// Where *Include statements lead on Linux: the path rules, and real files beside the
// including description.
#include "ppd/include_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ppd/settings.h"

namespace PPDParser {
namespace {

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

TEST(MakeIncludePath, JoinsBareNamesWithTheIncludersFolder) {
  const std::string a255(255, 'a');
  // "/" and n letters d, appended rather than added to a literal (GCC 12 warns falsely
  // about a literal + std::string in optimised builds).
  auto folder = [](size_t n) { return std::string("/").append(n, 'd'); };
  const std::string d251 = folder(251);
  const std::string d255 = folder(255);
  const std::string d256 = folder(256);
  struct Case {
    std::string value;
    std::string includer;
    std::optional<std::string> path;
  } cases[] = {
      {"inc.ppd", "/d/main.ppd", "/d/inc.ppd"},
      {"inc", "main.ppd", "inc"},
      {"sub/inc.ppd", "/d/main.ppd", "sub/inc.ppd"},
      {"/abs/inc.ppd", "/d/main.ppd", "/abs/inc.ppd"},
      {"C:inc.ppd", "/d/main.ppd", "C:inc.ppd"},
      {"inc.ppd", "C:\\dir\\main.ppd", "C:\\dir\\inc.ppd"},
      {"inc.ppd", "C:main.ppd", "C:inc.ppd"},
      {"", "/d/main.ppd", "/d/"},
      // Limits: 259 characters and 255 per part; beyond them there is no path.
      {a255 + ".ppd", "m", a255 + ".ppd"},
      {a255 + ".ppdx", "m", std::nullopt},
      {a255 + "a.p", "m", std::nullopt},
      {"x." + a255, "m", std::nullopt},
      {"in.ppd", d251 + "/m.ppd", d251 + "/in.ppd"},
      {"inc.ppd", d251 + "/m.ppd", std::nullopt},
      {"inc.ppd", d256 + "/m.ppd", std::nullopt},
      {d255 + "/i", "m", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<std::u16string> path = MakeIncludePath(Wide(c.value), Wide(c.includer));
    SCOPED_TRACE(c.value + " from " + c.includer);
    ASSERT_EQ(path.has_value(), c.path.has_value());
    if (path) {
      EXPECT_EQ(*path, Wide(*c.path));
    }
  }
}

class IncludeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "ppd-include-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  std::vector<std::u16string> Keywords() const {
    std::vector<std::u16string> keywords;
    for (const auto& s : settings_.statements()) keywords.push_back(s->keyword);
    return keywords;
  }

  std::filesystem::path dir_;
  CPPDSettings settings_;
};

TEST_F(IncludeFiles, BareNameIsFoundBesideTheIncludingFile) {
  std::string main = Write(dir_ / "main.ppd",
                           "*Main: 1\n*Include: \"inc.ppd\"\n*Include: \"" + (dir_ / "sub" / "abs.ppd").string() +
                               "\"\n*Include: \"main.ppd\"\n");
  Write(dir_ / "inc.ppd", "*Beside: 2\n");
  Write(dir_ / "sub" / "abs.ppd", "*Absolute: 3\n*Include: \"deeper.ppd\"\n");
  Write(dir_ / "sub" / "deeper.ppd", "*Deeper: 4\n");
  ASSERT_NE(settings_.Parse(Wide(main).c_str()), 0);
  EXPECT_EQ(Keywords(), (std::vector<std::u16string>{u"*Main", u"*Beside", u"*Absolute", u"*Deeper"}));
}

// An include path over 259 characters is skipped, never cut to the file that its first
// 259 characters would name.
TEST_F(IncludeFiles, OverlongIncludePathIsSkipped) {
  std::filesystem::path deep = dir_;
  while (deep.string().size() < 230) deep /= std::string(20, 'd');
  ASSERT_LT(deep.string().size(), 250u);  // the description's own path must fit
  size_t room = 259 - (deep.string().size() + 1);
  std::string name(room + 5, 'n');
  Write(deep / name.substr(0, room), "*Shortened: 1\n");
  std::string main = Write(deep / "m.ppd", "*Include: \"" + name + "\"\n*After: 2\n");
  ASSERT_NE(settings_.Parse(Wide(main).c_str()), 0);
  EXPECT_EQ(Keywords(), (std::vector<std::u16string>{u"*After"}));
}

// A file on the include chain is known by its identity, however the include spells it:
// a file of K lines that include it again under K spellings is read once, not about
// e * K! times.
TEST_F(IncludeFiles, SelfIncludeUnderOtherSpellingsIsReadOnce) {
  std::string text = "*Level: 1\n";
  std::filesystem::path spelling = dir_;
  for (int k = 0; k < 4; ++k) {
    spelling /= ".";
    text += "*Include: \"" + (spelling / "a.ppd").string() + "\"\n";
  }
  Write(dir_ / "b.ppd", "*InB: 2\n*Include: \"" + (dir_ / "." / "a.ppd").string() + "\"\n");
  text += "*Include: \"b.ppd\"\n";
  std::string main = Write(dir_ / "a.ppd", text);
  ASSERT_NE(settings_.Parse(Wide(main).c_str()), 0);
  EXPECT_EQ(Keywords(), (std::vector<std::u16string>{u"*Level", u"*InB"}));
  EXPECT_EQ(settings_.sources().size(), 2u);
}

// What is no regular file is never read: a FIFO would block its opener until a writer
// came, and a device such as /dev/zero would deliver an endless line.
TEST_F(IncludeFiles, IncludesOfFifosAndDevicesAreSkipped) {
  const std::string fifo = (dir_ / "fifo.ppd").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string main = Write(dir_ / "main.ppd", "*A: 1\n*Include: \"" + fifo +
                                                   "\"\n*Include: \"/dev/zero\"\n"
                                                   "*Include: \"/dev/urandom\"\n*B: 2\n");
  ASSERT_NE(settings_.Parse(Wide(main).c_str()), 0);
  EXPECT_EQ(Keywords(), (std::vector<std::u16string>{u"*A", u"*B"}));
  // The description's own path behaves the same.
  CPPDSettings fromFifo;
  EXPECT_NE(fromFifo.Parse(Wide(fifo).c_str()), 0);
  EXPECT_TRUE(fromFifo.statements().empty());
}

}  // namespace
}  // namespace PPDParser
