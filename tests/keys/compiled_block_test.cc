// Key settings and option records made from a key-list block that the block writer
// compiled from a small description, read back through the checked block view: the path
// that configuration loading takes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "keys/key_factory.h"
#include "keys/key_opt_setting.h"
#include "model/key_forest.h"
#include "ppd/key_list_view.h"
#include "ppd/settings.h"
#include "tests/keys/key_fixtures.h"
#include "tests/ppd/memory_plugin.h"

namespace {

using model::SoupSlotID;

const char kDescription[] =
    "*OpenUI *PageSize/Page Size: PickOne\n"
    "*DefaultPageSize: A4\n"
    "*PageSize A4/A4 Sheet: \"a4\"\n"
    "*PageSize Letter: \"letter\"\n"
    "*PageSize A4/Second A4: \"a4 again\"\n"
    "*CloseUI: *PageSize\n"
    "*OpenUI *Duplex/Two-sided: PickOne\n"
    "*DefaultDuplex: Tumble\n"
    "*Duplex None/Off: \"none\"\n"
    "*Duplex NoTumble/Long Edge: \"long\"\n"
    "*CloseUI: *Duplex\n";

// Interns every text in the pool, as the configuration's identify function does.
uint16_t InternText(void* context, const char16_t* text, int) {
  auto* pool = static_cast<model::CBaseSoup*>(context);
  if (text == nullptr || *text == u'\0') return PPDParser::kNoId;
  const SoupSlotID slot = pool->Intern(text);
  return slot.valid() ? static_cast<uint16_t>(slot.value()) : PPDParser::kNoId;
}

class CompiledBlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto store = std::make_shared<PPDParser::MemoryPlugIn::Store>();
    store->sources[u"main.ppd"] = kDescription;
    PPDParser::MemoryPlugIn maker(store);
    PPDParser::CPPDSettings settings(&maker);
    ASSERT_NE(settings.Parse(u"main.ppd"), 0);
    ASSERT_EQ(settings.BuildEntries(), 1);
    const uint32_t size =
        settings.WriteListBlock(PPDParser::ListUI, InternText, &cfg.pool, nullptr, 0);
    block.resize(size);
    block.resize(
        settings.WriteListBlock(PPDParser::ListUI, InternText, &cfg.pool, block.data(), size));

    // What configuration loading does with each record.
    PPDParser::KeyListView view;
    ASSERT_TRUE(view.Open(block.data(), block.size()));
    for (uint32_t i = 0; i < view.recordCount(); ++i) {
      const std::optional<PPDParser::KeyRecord> record = view.Record(i);
      ASSERT_TRUE(record);
      std::unique_ptr<keys::CKeyBaseSetting> setting = keys::CreateKeySetting(&cfg.pool, &*record);
      ASSERT_NE(setting, nullptr);
      std::vector<model::COptData> options;
      ASSERT_TRUE(setting->LoadOptions(&*record, &options, record->thirdId()));
      const SoupSlotID key = setting->GetKeySlot();
      cfg.forest.SetKey(key, model::CKeyData(key, SoupSlotID(record->translationId()),
                                             SoupSlotID(record->thirdId())));
      cfg.forest.AddOptions(key, options);
      defaults.push_back(std::move(setting));
    }
  }

  SoupSlotID S(const char16_t* text) { return cfg.pool.Find(text); }

  std::u16string Text(SoupSlotID slot) {
    const char16_t* text = cfg.pool.GetString(slot);
    return text ? text : u"<none>";
  }

  // (keyword, translation, value) of every option of key.
  std::vector<std::vector<std::u16string>> Options(const char16_t* key) {
    std::vector<std::vector<std::u16string>> rows;
    for (const model::COptData& o : *cfg.forest.GetOptions(S(key))) {
      rows.push_back({Text(o.id()), Text(o.translation), Text(o.value)});
    }
    return rows;
  }

  keys_test::TestCfg cfg;
  std::vector<uint8_t> block;
  std::vector<std::unique_ptr<keys::CKeyBaseSetting>> defaults;
};

TEST_F(CompiledBlockTest, DefaultsAndOptionRecords) {
  ASSERT_EQ(defaults.size(), 2u);
  EXPECT_EQ(defaults[0]->GetKeySlot(), S(u"*PageSize"));
  EXPECT_EQ(defaults[0]->GetOptionSlot(), S(u"A4"));
  EXPECT_EQ(defaults[1]->GetOptionSlot(), S(u"Tumble"));

  // The second A4 slot is skipped: the first entry of a slot wins.
  EXPECT_EQ(Options(u"*PageSize"), (std::vector<std::vector<std::u16string>>{
                                       {u"A4", u"A4 Sheet", u"a4"},
                                       {u"Letter", u"Letter", u"letter"}}));
  // The default is not one of the options: the writer's extra slot gives an option that
  // is its own translation and has no value.
  EXPECT_EQ(Options(u"*Duplex"), (std::vector<std::vector<std::u16string>>{
                                     {u"None", u"Off", u"none"},
                                     {u"NoTumble", u"Long Edge", u"long"},
                                     {u"Tumble", u"Tumble", u"<none>"}}));
}

TEST_F(CompiledBlockTest, ClonedDefaultTakesTextAndGivesFeatureCode) {
  std::unique_ptr<model::CKeySetting> duplex = defaults[1]->Clone();
  char code[16];
  EXPECT_EQ(duplex->GetFeatureA(&cfg, code, sizeof code), 0u);  // Tumble has no code
  ASSERT_TRUE(duplex->SetText(&cfg.pool, &cfg.forest, u"*Duplex", u"NoTumble"));
  EXPECT_EQ(duplex->GetFeatureA(&cfg, code, sizeof code), 5u);
  EXPECT_STREQ(code, "long");
  std::u16string pair(duplex->GetText(&cfg.pool, nullptr, 0), u'#');
  duplex->GetText(&cfg.pool, pair.data(), static_cast<uint32_t>(pair.size()));
  EXPECT_EQ(pair, std::u16string(u"*Duplex\0NoTumble\0\0", 18));
  EXPECT_FALSE(duplex->SetText(&cfg.pool, &cfg.forest, u"*Duplex", u"A4"));
}

}  // namespace
