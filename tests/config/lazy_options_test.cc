// The options of a loaded key are made when first asked for: until then the forest keeps
// only where they are in the key-list block. Whatever is asked, and however often, the
// options are those that making them at once gives (FillKeyForest, which does): the same
// ids, translations, values, flag words and prototypes, in the same order.
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "config/cfg_settings.h"
#include "model/key_forest.h"
#include "ppd/block_format.h"
#include "ppd/key_list_view.h"
#include "tests/config/config_fixture.h"

namespace config_test {
namespace {

using config::CfgSettings;
using model::COptData;
using model::OptionForest;
using model::SoupSlotID;

// Everything a reader sees of one option: id, translation, value, flag text and whether
// its flag words hold its value, and its prototype's class and slots.
std::string OptionText(CfgSettings& cfg, const COptData& option) {
  COptData& changeable = const_cast<COptData&>(option);
  std::string text = SlotText(cfg, option.id());
  text.append("/").append(SlotText(cfg, option.translation));
  text.append("=").append(SlotText(cfg, option.value));
  text.append(" flags ").append(SlotText(cfg, option.flagText()));
  text.append(changeable.HasFlagWord(&cfg.pool(), option.value) ? " has-value" : " no-value");
  text.append(" extra ").append(std::to_string(option.extra));
  const model::CKeySetting* prototype = option.setting();
  if (prototype == nullptr) return text + " no prototype";
  text.append(" prototype ").append(typeid(*prototype).name()).append(" ");
  text.append(SlotText(cfg, prototype->GetKeySlot())).append(" ");
  return text.append(SlotText(cfg, prototype->GetOptionSlot()));
}

// The options of one key as lines; "<none>" when it has no list.
std::string OptionsText(CfgSettings& cfg, const std::vector<COptData>* options) {
  if (options == nullptr) return "<none>";
  std::string text = std::to_string(options->size()) + " options\n";
  for (const COptData& option : *options) text.append(OptionText(cfg, option)).append("\n");
  return text;
}

// The key data and options of every key, in forest order, read through the entries.
std::string ForestText(CfgSettings& cfg, const OptionForest& forest) {
  std::string text;
  for (const auto& [key, entry] : forest) {
    text.append(SlotText(cfg, key)).append(":");
    if (entry.keyData()) {
      text.append(" ").append(SlotText(cfg, entry.keyData()->key));
      text.append("/").append(SlotText(cfg, entry.keyData()->translation));
      text.append(" third ").append(SlotText(cfg, entry.keyData()->flagText()));
    }
    text.append("\n").append(OptionsText(cfg, entry.options ? &*entry.options : nullptr));
  }
  return text;
}

// A forest of the configuration's key lists with every option made at once.
std::unique_ptr<OptionForest> EagerForest(CfgSettings& cfg) {
  auto forest = std::make_unique<OptionForest>();
  for (int index : config::kKeyListOrder) cfg.FillKeyForest(index, forest.get());
  return forest;
}

// The keys of the forest whose options are still deferred, read without looking at them.
std::vector<SoupSlotID> DeferredKeys(const OptionForest& forest) {
  std::vector<SoupSlotID> keys;
  for (const auto& entry : forest) {
    if (forest.OptionsDeferred(entry.first)) keys.push_back(entry.first);
  }
  return keys;
}

// Where an option record lies in the configuration's key-list blocks.
struct RecordAt {
  int block = -1;
  uint32_t offset = 0;  // in the block
  uint16_t slots = 0;
  SoupSlotID key;
};

// The first option record of at least minSlots slots, in the order the model reads them.
std::optional<RecordAt> FindOptionRecord(CfgSettings& cfg, uint16_t minSlots) {
  for (int index : config::kKeyListOrder) {
    PPDParser::KeyListView view;
    if (!view.Open(cfg.block(index), cfg.blockSize(index))) continue;
    for (uint32_t i = 0; i < view.recordCount(); ++i) {
      const std::optional<PPDParser::KeyRecord> record = view.Record(i);
      if (!record) continue;
      const std::optional<PPDParser::OptionRecordView> options = record->AsOption();
      if (!options || options->slotCount() < minSlots) continue;
      return RecordAt{index, static_cast<uint32_t>(record->data() - cfg.block(index)),
                      options->slotCount(), SoupSlotID(record->nameId())};
    }
  }
  return std::nullopt;
}

void PutI16(uint8_t* at, int16_t value) { std::memcpy(at, &value, 2); }
int16_t GetI16(const uint8_t* at) {
  int16_t value = 0;
  std::memcpy(&value, at, 2);
  return value;
}

class LazyOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ppd_ = dir_.Write("full.ppd", bidi_test::ReadDataFile("config/full.ppd"));
    TestConfig cold(ppd_);
    ASSERT_NE(cold.cfg->GetDefaults(), nullptr);
    ASSERT_EQ(cold.cfg->counters().cacheWrites, 1);
    warm_ = std::make_unique<TestConfig>(ppd_);
    ASSERT_NE(cfg().GetDefaults(), nullptr);
    ASSERT_EQ(cfg().counters().builds, 0);
    ASSERT_NE(cfg().GetPool(), nullptr);
  }

  CfgSettings& cfg() { return *warm_->cfg; }
  OptionForest& forest() { return cfg().keyForest(); }

  // Replaces the option record at `at` with what change makes of a copy of its block, and
  // builds the model again from the blocks.
  template <typename Change>
  void Damage(const RecordAt& at, Change change) {
    const uint32_t size = cfg().blockSize(at.block);
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);
    std::memcpy(copy.get(), cfg().block(at.block), size);
    change(copy.get() + at.offset);
    cfg().SetBlock(at.block, std::move(copy), size);
    ASSERT_TRUE(cfg().BuildModel());
  }

  ScratchDir dir_;
  std::string ppd_;
  std::unique_ptr<TestConfig> warm_;
};

// The keys of the option records of the configuration's key-list blocks, in slot order.
std::vector<SoupSlotID> OptionRecordKeys(CfgSettings& cfg) {
  std::set<SoupSlotID> keys;
  for (int index : config::kKeyListOrder) {
    PPDParser::KeyListView view;
    if (!view.Open(cfg.block(index), cfg.blockSize(index))) continue;
    for (uint32_t i = 0; i < view.recordCount(); ++i) {
      const std::optional<PPDParser::KeyRecord> record = view.Record(i);
      if (record && record->AsOption()) keys.insert(SoupSlotID(record->nameId()));
    }
  }
  return std::vector<SoupSlotID>(keys.begin(), keys.end());
}

TEST_F(LazyOptionsTest, WarmLoadMakesNoOptionUntilAsked) {
  const std::vector<SoupSlotID> deferred = DeferredKeys(forest());
  // Every option key of the description, each with its options still in its record.
  ASSERT_GE(deferred.size(), 3u);
  EXPECT_EQ(deferred, OptionRecordKeys(cfg()));
  const std::optional<RecordAt> record = FindOptionRecord(cfg(), 2);
  ASSERT_TRUE(record);
  EXPECT_TRUE(forest().OptionsDeferred(record->key));
  // Key data are there without making anything.
  ASSERT_NE(forest().GetKeyData(record->key), nullptr);
  EXPECT_TRUE(forest().OptionsDeferred(record->key));
}

TEST_F(LazyOptionsTest, NeverAskedKeysGiveTheEagerOptionsWhenRead) {
  const std::unique_ptr<OptionForest> eager = EagerForest(cfg());
  EXPECT_TRUE(DeferredKeys(*eager).empty());
  EXPECT_FALSE(DeferredKeys(forest()).empty());
  // Read through iteration, as the tools read it: every entry, in order.
  const std::string lazyText = ForestText(cfg(), forest());
  EXPECT_EQ(lazyText, ForestText(cfg(), *eager));
  EXPECT_TRUE(DeferredKeys(forest()).empty());
  EXPECT_NE(lazyText.find(" options\n"), std::string::npos);
}

TEST_F(LazyOptionsTest, KeyAskedOnceAndTwiceGivesTheEagerOptions) {
  const std::unique_ptr<OptionForest> eager = EagerForest(cfg());
  const std::optional<RecordAt> record = FindOptionRecord(cfg(), 2);
  ASSERT_TRUE(record);
  const SoupSlotID key = record->key;
  const std::vector<SoupSlotID> othersBefore = DeferredKeys(forest());

  const std::vector<COptData>* once = forest().GetOptions(key);
  ASSERT_NE(once, nullptr);
  EXPECT_FALSE(forest().OptionsDeferred(key));
  const std::string expected = OptionsText(cfg(), eager->GetOptions(key));
  EXPECT_EQ(OptionsText(cfg(), once), expected);
  // Only that key was made.
  EXPECT_EQ(DeferredKeys(forest()).size() + 1, othersBefore.size());

  const std::vector<COptData>* twice = forest().GetOptions(key);
  EXPECT_EQ(twice, once);
  EXPECT_EQ(OptionsText(cfg(), twice), expected);
  // FindOption reads the same list.
  for (const COptData& option : *once) {
    EXPECT_EQ(forest().FindOption(key, option.id()), &option);
  }
}

TEST_F(LazyOptionsTest, FindOptionMakesTheListOfAKeyNeverAsked) {
  const std::unique_ptr<OptionForest> eager = EagerForest(cfg());
  const std::optional<RecordAt> record = FindOptionRecord(cfg(), 2);
  ASSERT_TRUE(record);
  const std::vector<COptData>* expected = eager->GetOptions(record->key);
  ASSERT_NE(expected, nullptr);
  const SoupSlotID second = (*expected)[1].id();
  const COptData* found = forest().FindOption(record->key, second);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(OptionText(cfg(), *found), OptionText(cfg(), (*expected)[1]));
  EXPECT_EQ(forest().FindOption(record->key, SoupSlotID(32000)), nullptr);
  EXPECT_EQ(OptionsText(cfg(), forest().GetOptions(record->key)), OptionsText(cfg(), expected));
}

TEST_F(LazyOptionsTest, KeyWithNoOptionsReadsAsAbsent) {
  const std::optional<RecordAt> record = FindOptionRecord(cfg(), 1);
  ASSERT_TRUE(record);
  // Every option keyword missing: the key stays, with no option.
  Damage(*record, [&](uint8_t* bytes) {
    for (uint16_t i = 0; i < record->slots; ++i) {
      PutI16(bytes + PPDParser::kOptionRecordHead + PPDParser::kOptionSlotSize * i, -1);
    }
  });
  ASSERT_NE(forest().GetKeyData(record->key), nullptr);
  EXPECT_TRUE(forest().OptionsDeferred(record->key));
  EXPECT_NE(cfg().GetKeySetting(record->key), nullptr);
  const std::unique_ptr<OptionForest> eager = EagerForest(cfg());
  EXPECT_EQ(eager->GetOptions(record->key), nullptr);
  EXPECT_EQ(forest().GetOptions(record->key), nullptr);
  EXPECT_EQ(forest().FindOption(record->key, SoupSlotID(0)), nullptr);
  EXPECT_FALSE(forest().OptionsDeferred(record->key));
  EXPECT_EQ(ForestText(cfg(), forest()), ForestText(cfg(), *eager));
}

TEST_F(LazyOptionsTest, DamagedRecordsGiveWhatTheEagerModelGives) {
  const std::optional<RecordAt> record = FindOptionRecord(cfg(), 2);
  ASSERT_TRUE(record);
  // The second slot repeats the first keyword (the first entry wins) and the first has
  // no translation (the option's own keyword stands in) and no flag text (the value).
  Damage(*record, [&](uint8_t* bytes) {
    uint8_t* first = bytes + PPDParser::kOptionRecordHead;
    uint8_t* second = first + PPDParser::kOptionSlotSize;
    PutI16(second, GetI16(first));
    PutI16(first + 2, -1);
    PutI16(first + 6, -1);
  });
  EXPECT_TRUE(forest().OptionsDeferred(record->key));
  const std::unique_ptr<OptionForest> eager = EagerForest(cfg());
  const std::vector<COptData>* options = forest().GetOptions(record->key);
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->size(), static_cast<size_t>(record->slots - 1));
  EXPECT_EQ((*options)[0].translation, (*options)[0].id());
  EXPECT_EQ((*options)[0].flagText(), (*options)[0].value);
  EXPECT_EQ(ForestText(cfg(), forest()), ForestText(cfg(), *eager));
}

TEST_F(LazyOptionsTest, RecordWhoseSlotsOverrunItGivesNoKey) {
  const std::optional<RecordAt> record = FindOptionRecord(cfg(), 1);
  ASSERT_TRUE(record);
  // A slot count beyond the record: the record makes no setting, so no key at all.
  Damage(*record, [&](uint8_t* bytes) { PutI16(bytes + 12, 0x7000); });
  EXPECT_EQ(forest().GetKeyData(record->key), nullptr);
  EXPECT_EQ(forest().GetOptions(record->key), nullptr);
  const std::unique_ptr<OptionForest> eager = EagerForest(cfg());
  EXPECT_EQ(eager->GetKeyData(record->key), nullptr);
  EXPECT_EQ(ForestText(cfg(), forest()), ForestText(cfg(), *eager));
}

TEST_F(LazyOptionsTest, ReplacingAKeyListBlockMakesTheDeferredOptionsFirst) {
  const std::optional<RecordAt> record = FindOptionRecord(cfg(), 2);
  ASSERT_TRUE(record);
  const std::string expected = ForestText(cfg(), *EagerForest(cfg()));
  ASSERT_TRUE(forest().OptionsDeferred(record->key));
  // The block's bytes are freed: the options made from them must not read them later.
  const uint32_t size = cfg().blockSize(record->block);
  std::unique_ptr<uint8_t[]> other(new uint8_t[size]);
  std::memset(other.get(), 0xEE, size);
  cfg().SetBlock(record->block, std::move(other), size);
  EXPECT_TRUE(DeferredKeys(forest()).empty());
  EXPECT_EQ(ForestText(cfg(), forest()), expected);
}

TEST_F(LazyOptionsTest, ABuildAfterAWarmLoadGivesTheSameForest) {
  const std::string expected = ForestText(cfg(), *EagerForest(cfg()));
  ASSERT_FALSE(DeferredKeys(forest()).empty());
  // A build frees every block first and makes the model again from its own.
  ASSERT_TRUE(cfg().Build());
  EXPECT_EQ(ForestText(cfg(), forest()), expected);
}

TEST_F(LazyOptionsTest, AColdBuildGivesTheSameOptionsAsAWarmLoad) {
  const std::string warm = ForestText(cfg(), forest());
  std::filesystem::remove(dir_.File("full.PBJ"));
  TestConfig cold(ppd_);
  ASSERT_NE(cold.cfg->GetDefaults(), nullptr);
  ASSERT_EQ(cold.cfg->counters().builds, 1);
  EXPECT_EQ(ForestText(*cold.cfg, cold.cfg->keyForest()), warm);
}

}  // namespace
}  // namespace config_test
