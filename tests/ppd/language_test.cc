/*
 * Checks how a language name turns into a code page, a language identifier and a short language
 * code, first by calling SelectLanguage directly and then through *LanguageVersion statements met
 * by Parse. The choice is kept in the settings and takes effect while reading goes on: the code
 * page converts the lines that follow, and the identifier goes along with requests for later
 * sources.
 */
#include "ppd/language.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ppd/settings.h"
#include "tests/ppd/memory_plugin.h"

namespace PPDParser {
namespace {

TEST(SelectLanguage, SetsCodePageIdentifierAndCode) {
  struct Case {
    const char16_t* name;
    int32_t codePage;
    int32_t langId;
    std::u16string code;
  } cases[] = {
      {u"English", 1252, 0x0409, u"en"},    {u"French", 1252, 0x040C, u"fr"},
      {u"japanese", 932, 0x0411, u"ja"},    {u"SIMPCHINESE", 936, 0x0804, u"zh_hans"},
      {u"Chinese", 936, 0x0804, u"zh_CN"},  {u"TradChinese", 950, 0x0404, u"zh_TW"},
      {u"Portuguese", 1252, 0x0416, u"pt_BR"}, {u"Russian", 1251, 0x0419, u"ru"},
      {u"Turkish", 1254, 0x041F, u"tr"},    {u"Polish", 1250, 0x0415, u"pl"},
  };
  // Fresh settings for each name keep an earlier choice from hiding one that failed to apply.
  // Names match in any letter case, and SimpChinese and Chinese differ only in the code they set.
  for (const Case& c : cases) {
    CPPDSettings settings;
    EXPECT_NE(SelectLanguage(settings, c.name), 0);
    EXPECT_EQ(settings.codePage(), c.codePage);
    EXPECT_EQ(settings.langId(), c.langId);
    EXPECT_EQ(std::u16string(settings.langCode()), c.code);
  }
}

TEST(SelectLanguage, UnknownNamesChangeNothing) {
  // The cast gives the null entry the same type as the literals, without which the list's element
  // type could not be deduced.
  for (const char16_t* name : {static_cast<const char16_t*>(nullptr), u"Korean", u"English ",
                               u" English", u"", u"en", u"Simplified Chinese"}) {
    CPPDSettings settings;
    EXPECT_EQ(SelectLanguage(settings, name), 0);
    EXPECT_EQ(settings.codePage(), kInitialCodePage);
    EXPECT_EQ(settings.langId(), 0);
    // The code starts as "en" with identifier 0, so "en" alone does not show that English was
    // selected.
    EXPECT_EQ(std::u16string(settings.langCode()), u"en");
  }
}

// Members are built in this order because each uses the one before it. The plug-in shares the
// store, so a test can add sources after the settings exist.
class LanguageWhileReading : public ::testing::Test {
 protected:
  std::shared_ptr<MemoryPlugIn::Store> store_ = std::make_shared<MemoryPlugIn::Store>();
  MemoryPlugIn maker_{store_};
  CPPDSettings settings_{&maker_};
};

TEST_F(LanguageWhileReading, ValidStatementSelects) {
  store_->sources[u"main.ppd"] = "*LanguageVersion: French\n";
  ASSERT_NE(settings_.Parse(u"main.ppd"), 0);
  EXPECT_EQ(settings_.codePage(), 1252);
  EXPECT_EQ(settings_.langId(), 0x040C);
  EXPECT_EQ(std::u16string(settings_.langCode()), u"fr");
}

TEST_F(LanguageWhileReading, QuotedOrPaddedValueSelectsNothing) {
  // The blank after German is enough to prevent a match; without it the same statement selects
  // 0x0407, as the last test shows. Parse still succeeds either way.
  store_->sources[u"main.ppd"] = "*LanguageVersion: \"French\"\n*LanguageVersion: German \n";
  ASSERT_NE(settings_.Parse(u"main.ppd"), 0);
  EXPECT_EQ(settings_.langId(), 0);
  EXPECT_EQ(settings_.codePage(), kInitialCodePage);
}

// Lines are converted with the code page in force when they are read; nothing is read
// again when the language changes.
TEST_F(LanguageWhileReading, LinesUseTheCodePageInForce) {
  // Each option is given once as hex in angle brackets and once as raw bytes, and both go through
  // the code page: C0 is U+0410 in 1251, 82A0 is U+3042 in 932.
  store_->sources[u"main.ppd"] =
      "*LanguageVersion: Russian\n"
      "*A <C0>/\xC0: x\n"
      "*LanguageVersion: Japanese\n"
      "*B <82A0>/\x82\xA0: x\n"
      "*Include: \"inc.ppd\"\n";
  store_->sources[u"inc.ppd"] = "*C \x93\xFA: x\n";
  ASSERT_NE(settings_.Parse(u"main.ppd"), 0);
  const auto& statements = settings_.statements();
  // Six lines are read but five statements are kept: the *Include leaves none, so index 4 is *C
  // from the included source, read with the Japanese page its parent set.
  ASSERT_EQ(statements.size(), 5u);
  EXPECT_EQ(statements[1]->option, u"\u0410");
  EXPECT_EQ(statements[1]->optionText, u"\u0410");
  EXPECT_EQ(statements[3]->option, u"\u3042");
  EXPECT_EQ(statements[3]->optionText, u"\u3042");
  EXPECT_EQ(statements[4]->option, u"\u65E5");
  EXPECT_EQ(std::u16string(settings_.langCode()), u"ja");
  EXPECT_EQ(statements[2]->status, ST_DUPLICATE);  // but it was applied while reading
}

TEST_F(LanguageWhileReading, LaterSourcesAreAskedForInTheLanguage) {
  store_->sources[u"main.ppd"] = "*LanguageVersion: German\n*Include: \"inc.ppd\"\n";
  store_->sources[u"inc.ppd"] = "*X: 1\n";
  store_->sources[u"ext"] = "*Y: 2\n";
  ASSERT_NE(settings_.Parse(u"main.ppd"), 0);
  ASSERT_NE(settings_.Parse(u"ext", &maker_), 0);
  using Asked = std::pair<std::u16string, uint16_t>;
  // The main source is asked for before any statement is read, hence 0. The German choice then
  // reaches the include and outlasts the first Parse, so the second call asks with 0x0407 too.
  EXPECT_EQ(store_->asked,
            (std::vector<Asked>{{u"main.ppd", 0}, {u"inc.ppd", 0x0407}, {u"ext", 0x0407}}));
}

}  // namespace
}  // namespace PPDParser
