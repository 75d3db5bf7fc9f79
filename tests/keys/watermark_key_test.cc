/*
 * Tests a key whose text describes a watermark and which turns that description into a PostScript
 * procedure on request. A new key has no resource, and its feature block and page invocation stay
 * empty until BuildResource succeeds. The first successful build is kept: later texts and builds
 * do not alter it, and a clone carries it along. The feature block then holds the whole resource,
 * while the page invocation is a short call to it that can be limited to page 1.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "keys/key_watermark_str.h"
#include "platform/codepage.h"
#include "tests/keys/key_class_fixtures.h"
#include "tests/support_lib/test_data.h"

namespace {

using keys::CKeyWatermarkStr;
using keys_test::Bytes;
using keys_test::KeyedCfg;
using keys_test::NoteRecord;
using keys_test::ProduceA;
using keys_test::ProduceW;
using keys_test::View;
using model::SoupSlotID;

constexpr char16_t kExample[] = u"10,20,255,0,0,0,0,0,450,0,0,48,Helvetica,Hello";

class WatermarkKeyTest : public ::testing::Test {
 protected:
  std::unique_ptr<CKeyWatermarkStr> Make(const char16_t* text) {
    // The description travels as the record's default text, with 255 as its maximum length.
    const Bytes bytes = NoteRecord(watermark.value(), -1, -1, cfg.pool.Intern(text).value(), 255);
    return CKeyWatermarkStr::FromRecord(&cfg.pool, View(bytes));
  }
  std::u16string FeatureW(const model::CKeySetting& key) {
    return ProduceW([&](char16_t* out, uint32_t n) { return key.GetFeatureW(&cfg, out, n); });
  }

  KeyedCfg cfg;
  const SoupSlotID watermark = cfg.pool.GetWellKnownSlot(5008, 1);  // "*QD_WatermarkStr"
};

TEST_F(WatermarkKeyTest, ExampleResourceInTemplateD) {
  std::unique_ptr<CKeyWatermarkStr> key = Make(kExample);
  ASSERT_NE(key, nullptr);
  EXPECT_FALSE(key->HasResource());
  EXPECT_EQ(key->GetFeatureA(&cfg, nullptr, 0), 0u);
  EXPECT_EQ(key->GetPageInvocation(&cfg, nullptr, 0, 1), 0u);

  // The first argument turns the watermark, the fourth limits it to the first page, and the last
  // two are the font pairs and their number.
  ASSERT_TRUE(key->BuildResource(0, 0x0409, u"en", 0, nullptr, 0));
  const std::string expected = bidi_test::ReadDataFile("keys/watermark-example-d.ps");
  const keys_test::Produced produced =
      ProduceA([&](char* out, uint32_t n) { return key->GetFeatureA(&cfg, out, n); });
  EXPECT_EQ(produced.needed, expected.size() + 1);
  EXPECT_EQ(produced.text, expected);
  EXPECT_EQ(FeatureW(*key), std::u16string(expected.begin(), expected.end()));
  // The buffer holds the text but not its NUL. The call then writes nothing and returns 0, not the
  // needed size.
  std::string short_buffer(expected.size(), '#');
  EXPECT_EQ(key->GetFeatureA(&cfg, short_buffer.data(), static_cast<uint32_t>(expected.size())),
            0u);
  EXPECT_EQ(short_buffer, std::string(expected.size(), '#'));

  // The resource stays: another build, a new text and a clone keep it.
  EXPECT_TRUE(key->BuildResource(1, 0x0411, u"ja", 1, nullptr, 0));
  ASSERT_TRUE(key->SetText(&cfg.pool, nullptr, nullptr, u"1,2,3"));
  EXPECT_EQ(FeatureW(*key), std::u16string(expected.begin(), expected.end()));
  std::unique_ptr<model::CKeySetting> clone = key->Clone();
  EXPECT_EQ(FeatureW(*clone), std::u16string(expected.begin(), expected.end()));
  // The second build asked for the first page only and returned true, yet the setting of the first
  // build still stands.
  EXPECT_FALSE(static_cast<CKeyWatermarkStr*>(clone.get())->firstPageOnly());
}

TEST_F(WatermarkKeyTest, DescriptionsThatBuildNothing) {
  const char16_t* texts[] = {
      u"10,20,255,0,0,0,0,0,450,0,,48,Helvetica,Hello",  // a field left empty
      u"10,20,255,0,0,0,0,0,450,0,0,48,Helvetica",
      u"",
  };
  for (const char16_t* text : texts) {
    std::unique_ptr<CKeyWatermarkStr> key = Make(text);
    // A refused build leaves the key without a resource, so both outputs remain at 0.
    EXPECT_FALSE(key->BuildResource(0, 0x0409, u"en", 0, nullptr, 0));
    EXPECT_FALSE(key->HasResource());
    EXPECT_EQ(key->GetFeatureW(&cfg, nullptr, 0), 0u);
    EXPECT_EQ(key->GetPageInvocation(&cfg, nullptr, 0, 1), 0u);
  }
  // A fresh copy of the description's key builds once the text is complete.
  std::unique_ptr<CKeyWatermarkStr> key = Make(texts[0]);
  // The build reads the text that is current when it runs, so a replacement made before it still
  // counts.
  ASSERT_TRUE(key->SetText(&cfg.pool, nullptr, nullptr, kExample));
  EXPECT_TRUE(key->BuildResource(0, 0x0409, u"en", 0, nullptr, 0));
}

TEST_F(WatermarkKeyTest, PageInvocation) {
  struct Case {
    bool first_page_only;
    int32_t page;
    uint32_t result;
  };
  // Pages count from 1, so page 0 is not the first page and gets nothing under the restriction.
  // The size 34 is the 33 characters of the call plus a NUL.
  const Case cases[] = {{true, 1, 34}, {true, 2, 0}, {true, 0, 0}, {false, 2, 34}, {false, 1, 34}};
  for (const Case& c : cases) {
    std::unique_ptr<CKeyWatermarkStr> key = Make(kExample);
    ASSERT_TRUE(key->BuildResource(0, 0, u"de", c.first_page_only, nullptr, 0));
    EXPECT_EQ(key->GetPageInvocation(&cfg, nullptr, 0, c.page), c.result);
  }
  std::unique_ptr<CKeyWatermarkStr> key = Make(kExample);
  ASSERT_TRUE(key->BuildResource(0, 0, u"de", 1, nullptr, 0));
  std::u16string out(40, u'#');
  // Unlike the feature block, this call returns the needed size even when the buffer is too short.
  EXPECT_EQ(key->GetPageInvocation(&cfg, out.data(), 33, 1), 34u);
  EXPECT_EQ(out, std::u16string(40, u'#'));
  EXPECT_EQ(key->GetPageInvocation(&cfg, out.data(), 34, 1), 34u);
  // The length 34 takes in the literal's terminating NUL, so the written NUL is compared as well.
  EXPECT_EQ(out.substr(0, 34), std::u16string(u"userdict /KVRWaterMark get exec\r\n", 34));
  EXPECT_TRUE(static_cast<CKeyWatermarkStr*>(key->Clone().get())->firstPageOnly());
}

TEST_F(WatermarkKeyTest, TemplateFromFontAndLanguage) {
  std::unique_ptr<CKeyWatermarkStr> vertical =
      Make(u"10,20,255,0,0,0,0,0,-900,0,0,48,Mincho-V,Hello");
  // "ja" leads to the plain templates, and the font's "-V" ending picks B among them. The angle
  // -900 is -90 degrees, shown as 270.0. The turn maps the offsets 10 and 20 to -20 and 10: the
  // new x is the negated y, and the new y is the old x.
  ASSERT_TRUE(vertical->BuildResource(1, 0x0409, u"ja", 0, nullptr, 0));
  const std::u16string b = FeatureW(*vertical);
  EXPECT_NE(b.find(u"\r\nWatermark stringwidth 2 div neg exch 2 div neg\r\n"), std::u16string::npos);
  EXPECT_NE(b.find(u"\r\n /Angle 270.0 def\r\n"), std::u16string::npos);
  EXPECT_NE(b.find(u"\r\n/XOffset -20 def\r\n/YOffset 10 def\r\n"), std::u16string::npos);

  // A pair with the same name on both sides selects plain template A even for English, where this
  // font otherwise gets D.
  const keys::WatermarkFontPair pairs[] = {{u"Helvetica", u"Helvetica"}};
  std::unique_ptr<CKeyWatermarkStr> paired = Make(kExample);
  ASSERT_TRUE(paired->BuildResource(0, 0x0409, u"en", 0, pairs, 1));
  EXPECT_TRUE(FeatureW(*paired).starts_with(
      u"%%KVR Begin Watermark resource\r\n userdict /KVRWaterMark { /Helvetica findfont"));

  // Other languages get template C, with six decimals.
  std::unique_ptr<CKeyWatermarkStr> german = Make(kExample);
  ASSERT_TRUE(german->BuildResource(0, 0x0407, u"de", 0, nullptr, 0));
  EXPECT_NE(FeatureW(*german).find(u"\r\n/Angle 45.000000 def  \r\n"), std::u16string::npos);
}

TEST_F(WatermarkKeyTest, EightBitFormInTheAnsiCodePage) {
  // The font name is converted with the system's ANSI code page, so the expected byte E9 holds for
  // 1252 but not for each code page.
  if (platform::AnsiCodePage() != 1252) GTEST_SKIP() << "needs ANSI code page 1252";
  std::unique_ptr<CKeyWatermarkStr> key = Make(u"0,0,0,0,0,0,0,0,0,0,0,9,Caf\u00E9,x");
  ASSERT_TRUE(key->BuildResource(0, 0x0409, u"en", 0, nullptr, 0));
  const std::string text =
      ProduceA([&](char* out, uint32_t n) { return key->GetFeatureA(&cfg, out, n); }).text;
  // The space ends the hex escape; a hex digit directly after E9 would be read as part of it.
  EXPECT_NE(text.find("/Caf\xE9 findfont"), std::string::npos);
}

}  // namespace
