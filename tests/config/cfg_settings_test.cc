// Loading a configuration: building from the description, writing and reusing the cache
// file beside it, and refusing cache files that are stale, torn or corrupted.
#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/cache_file.h"
#include "config/cfg_settings.h"
#include "keys/key_opt_setting.h"
#include "tests/config/config_fixture.h"
#include "tests/ppd/memory_plugin.h"

namespace config_test {
namespace {

using config::CfgSettings;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Everything the configuration answers, as text: language, every default setting's text
// pair, and every key of the forest with its translation and options.
std::string Answers(CfgSettings& cfg) {
  model::KVCache* defaults = cfg.GetDefaults();
  if (defaults == nullptr || cfg.GetPool() == nullptr) return "<none>";
  std::string out = std::to_string(cfg.codePage()) + " " + std::to_string(cfg.langId()) + " " +
                    SlotText(cfg, cfg.languageSlot()) + "\n";
  for (const auto& [key, proxy] : *defaults) {
    std::u16string text(proxy.setting()->GetText(&cfg.pool(), nullptr, 0), u'\0');
    proxy.setting()->GetText(&cfg.pool(), text.data(), static_cast<uint32_t>(text.size()));
    for (char16_t& c : text) c = c == u'\0' ? u'|' : c;
    out += U8(text.c_str()) + "\n";
  }
  for (const auto& [key, entry] : cfg.keyForest()) {
    out += SlotText(cfg, key) + "/" + SlotText(cfg, entry.keyData()->translation) + ":";
    if (entry.options) {
      for (const model::COptData& option : *entry.options) {
        // Appended piece by piece: GCC 12 warns falsely about a literal + std::string in
        // optimised builds.
        out.append(" ").append(SlotText(cfg, option.id())).append("/");
        out.append(SlotText(cfg, option.translation)).append("=").append(SlotText(cfg, option.value));
      }
    }
    out += "\n";
  }
  return out;
}

class CfgSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ppd_ = dir_.Write("full.ppd", bidi_test::ReadDataFile("config/full.ppd"));
    cache_ = dir_.File("full.PBJ");
  }

  ScratchDir dir_;
  std::string ppd_;
  std::string cache_;
};

TEST_F(CfgSettingsTest, FirstUseBuildsAndWritesAllThirteenBlocks) {
  TestConfig first(ppd_);
  model::KVCache* defaults = first.cfg->GetDefaults();
  ASSERT_NE(defaults, nullptr);
  EXPECT_EQ(first.cfg->counters().builds, 1);
  EXPECT_EQ(first.cfg->counters().cacheWrites, 1);
  // One setting per key: the keys of the description that yield a record.
  EXPECT_EQ(defaults->size(), first.cfg->keyForest().size());
  EXPECT_GE(defaults->size(), 8u);

  const std::string bytes = ReadFile(cache_);
  ASSERT_GE(bytes.size(), config::kCacheHeaderSize);
  config::CacheHeader header;
  ASSERT_TRUE(config::DecodeCacheHeader(reinterpret_cast<const uint8_t*>(bytes.data()), &header));
  EXPECT_EQ(header.totalSize, bytes.size());
  for (int i = 0; i < config::kBlockCount; ++i) {
    EXPECT_EQ(header.entries[i].index, static_cast<uint32_t>(i));
    EXPECT_EQ(header.entries[i].size, first.cfg->blockSize(i)) << i;
    EXPECT_GT(header.entries[i].size, 0u) << i;
  }
  EXPECT_EQ(header.entries[0].offset, 218u);
  EXPECT_EQ(bytes.substr(0, 2), std::string("\0\0", 2));
  EXPECT_EQ(static_cast<uint8_t>(bytes[2]), 42);
  EXPECT_EQ(static_cast<uint8_t>(bytes[10]), 13);
  int64_t time = 0;
  ASSERT_TRUE(platform::FileModificationTime(ppd_, &time));
  EXPECT_EQ(header.time, time);
  EXPECT_EQ(header.languageSlot, first.cfg->languageSlot().value());
  EXPECT_EQ(SlotText(*first.cfg, first.cfg->languageSlot()), "en");
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 2);
}

TEST_F(CfgSettingsTest, SecondProcessLoadsTheCacheWithoutParsing) {
  TestConfig first(ppd_);
  const std::string answers = Answers(*first.cfg);
  const std::string bytes = ReadFile(cache_);

  TestConfig second(ppd_);
  ASSERT_NE(second.cfg->GetDefaults(), nullptr);
  EXPECT_EQ(second.cfg->counters().builds, 0);
  EXPECT_EQ(second.cfg->counters().blocksLoaded, 8);  // blocks 0 to 6 and 10
  for (int i : {0, 1, 2, 3, 4, 5, 6}) EXPECT_NE(second.cfg->block(i), nullptr) << i;
  // The pool holds the pool block's texts itself, so the block is not kept beside it.
  for (int i : {7, 8, 9, 10, 11, 12}) EXPECT_EQ(second.cfg->block(i), nullptr) << i;
  EXPECT_EQ(Answers(*second.cfg), answers);
  EXPECT_EQ(ReadFile(cache_), bytes);
  // A warm configuration answers without reading again.
  ASSERT_NE(second.cfg->GetPool(), nullptr);
  EXPECT_EQ(second.cfg->counters().blocksLoaded, 8);
}

TEST_F(CfgSettingsTest, TouchedDescriptionRebuildsAndRewritesWithTheNewTime) {
  { TestConfig(ppd_).cfg->GetDefaults(); }
  const auto later = std::filesystem::last_write_time(ppd_) + std::chrono::seconds(10);
  std::filesystem::last_write_time(ppd_, later);
  int64_t time = 0;
  ASSERT_TRUE(platform::FileModificationTime(ppd_, &time));

  TestConfig again(ppd_);
  ASSERT_NE(again.cfg->GetDefaults(), nullptr);
  EXPECT_EQ(again.cfg->counters().builds, 1);
  EXPECT_EQ(again.cfg->cacheHeader().time, time);
  config::CacheHeader header;
  ASSERT_TRUE(config::DecodeCacheHeader(reinterpret_cast<const uint8_t*>(ReadFile(cache_).data()),
                                        &header));
  EXPECT_EQ(header.time, time);
}

// The cache file `good` laid out again through the codec with block `drop` left out, with
// its checks or with the check bytes (14 to 41) all zero as in the original layout.
std::string Relayout(const std::string& good, int drop, bool withChecks) {
  const auto* data = reinterpret_cast<const uint8_t*>(good.data());
  config::CacheHeader old;
  config::ParseCacheHeader(data, &old);
  std::array<uint32_t, config::kBlockCount> sizes{};
  for (int i = 0; i < config::kBlockCount; ++i) sizes[i] = i == drop ? 0 : old.entries[i].size;
  config::CacheHeader header;
  EXPECT_TRUE(config::LayOutCacheHeader(sizes, old.blockChecks, &header));
  header.time = old.time;
  header.codePage = old.codePage;
  header.langId = old.langId;
  header.languageSlot = old.languageSlot;
  std::string bytes(config::kCacheHeaderSize, '\0');
  config::EncodeCacheHeader(header, reinterpret_cast<uint8_t*>(bytes.data()));
  if (!withChecks) std::fill(bytes.begin() + 14, bytes.begin() + 42, '\0');
  for (int i = 0; i < config::kBlockCount; ++i) {
    if (sizes[i] != 0) bytes += good.substr(old.entries[i].offset, old.entries[i].size);
  }
  return bytes;
}

// A file that is sound in every other respect but lacks the pool: the pool's entry of
// size 0 is what makes it rebuild, with checks and without.
TEST_F(CfgSettingsTest, PoolEntryOfSizeZeroRebuilds) {
  { TestConfig(ppd_).cfg->GetPool(); }
  const std::string good = ReadFile(cache_);
  for (bool withChecks : {true, false}) {
    SCOPED_TRACE(withChecks ? "with checks" : "without checks");
    WriteFile(cache_, Relayout(good, config::kPoolBlock, withChecks));
    TestConfig probe(ppd_);
    EXPECT_EQ(probe.cfg->LoadBlock(0), 1);  // the file passes every other test
    EXPECT_EQ(probe.cfg->LoadBlock(config::kPoolBlock), 0);

    TestConfig again(ppd_);
    ASSERT_NE(again.cfg->GetPool(), nullptr);
    EXPECT_EQ(again.cfg->counters().builds, 1);
    EXPECT_EQ(again.cfg->counters().blocksLoaded, 0);
  }
}

// The blocks of one load all come from one reading of the file: once the first block is
// taken, what happens to the file no longer matters to the others. Once the blocks that
// loading needs are taken the file is let go; a block asked for later is read again and
// refused when the file is no longer the one the first blocks came from.
TEST_F(CfgSettingsTest, BlocksOfOneLoadComeFromOneFile) {
  { TestConfig(ppd_).cfg->GetDefaults(); }
  const std::string good = ReadFile(cache_);
  config::CacheHeader header;
  ASSERT_TRUE(config::DecodeCacheHeader(reinterpret_cast<const uint8_t*>(good.data()), &header));
  auto expectBlock = [&](const CfgSettings& cfg, int index) {
    const config::CacheEntry& entry = header.entries[index];
    ASSERT_NE(cfg.block(index), nullptr) << index;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cfg.block(index)), cfg.blockSize(index)),
              good.substr(entry.offset, entry.size))
        << index;
  };

  // A rule block first, as the tools take them, so that the whole file is held.
  TestConfig held(ppd_);
  ASSERT_EQ(held.cfg->LoadBlock(11), 1);
  expectBlock(*held.cfg, 11);
  std::filesystem::remove(cache_);
  for (int index : {0, 1, 2, 5, 3, 4, 6, 10}) {
    ASSERT_EQ(held.cfg->LoadBlock(index), 1) << index;
    expectBlock(*held.cfg, index);
  }
  // Blocks 0 to 6 and 10 are taken: the file is gone for good.
  EXPECT_EQ(held.cfg->LoadBlock(12), 0);

  // A sound, current file whose layout differs from the first one's (block 12 left out).
  WriteFile(cache_, good);
  TestConfig replaced(ppd_);
  ASSERT_NE(replaced.cfg->GetDefaults(), nullptr);
  ASSERT_NE(replaced.cfg->GetPool(), nullptr);
  WriteFile(cache_, Relayout(good, config::kPrintSizeBlock, true));
  EXPECT_EQ(replaced.cfg->LoadBlock(config::kPageSizeBlock), 0);
  TestConfig fresh(ppd_);
  EXPECT_EQ(fresh.cfg->LoadBlock(config::kPageSizeBlock), 1);
  // The first file back in place: its blocks are taken again.
  WriteFile(cache_, good);
  ASSERT_EQ(replaced.cfg->LoadBlock(config::kPageSizeBlock), 1);
  expectBlock(*replaced.cfg, config::kPageSizeBlock);
  EXPECT_EQ(replaced.cfg->counters().builds, 0);
}

// A file of the original layout (no checks: bytes 14 to 41 zero) that is otherwise sound
// is used as it stands, also when it cannot be written (shipped beside a driver's
// description); it is trusted on its structure, so a broken structure still rebuilds.
TEST_F(CfgSettingsTest, CacheFileWithoutChecksIsUsed) {
  TestConfig reference(ppd_);
  const std::string answers = Answers(*reference.cfg);
  const std::string unchecked = Relayout(ReadFile(cache_), -1, false);
  WriteFile(cache_, unchecked);
  std::filesystem::permissions(cache_, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
  TestConfig test(ppd_);
  EXPECT_EQ(Answers(*test.cfg), answers);
  EXPECT_EQ(test.cfg->counters().builds, 0);
  EXPECT_EQ(test.cfg->counters().blocksLoaded, 8);
  EXPECT_FALSE(test.cfg->cacheHeader().hasChecks);
  EXPECT_EQ(ReadFile(cache_), unchecked);

  std::filesystem::remove(cache_);
  std::string broken = unchecked;
  broken[6] = static_cast<char>(broken[6] + 1);  // the total size
  WriteFile(cache_, broken);
  TestConfig rebuilt(ppd_);
  EXPECT_EQ(Answers(*rebuilt.cfg), answers);
  EXPECT_EQ(rebuilt.cfg->counters().builds, 1);
  // What is written again carries its checks.
  config::CacheHeader header;
  ASSERT_TRUE(config::DecodeCacheHeader(reinterpret_cast<const uint8_t*>(ReadFile(cache_).data()),
                                        &header));
  EXPECT_TRUE(header.hasChecks);
}

// Descriptions whose paths come close to the 259-character limit still get their cache
// file: the temporary file it is written through stays within the limit.
TEST_F(CfgSettingsTest, LongPathsGetACacheFile) {
  for (const size_t length : {250u, 255u, 259u}) {
    for (const std::string& name : {std::string("p.ppd"), std::string(40, 'n') + ".ppd"}) {
      std::filesystem::path folder = dir_.path() / std::to_string(length);
      folder += name.substr(0, 1);
      const size_t target = length - name.size() - 1;
      while (folder.string().size() + 51 < target) folder /= std::string(50, 'd');
      folder /= std::string(target - folder.string().size() - 1, 'e');
      std::filesystem::create_directories(folder);
      const std::string ppd = (folder / name).string();
      ASSERT_EQ(ppd.size(), length);
      std::filesystem::copy_file(ppd_, ppd);
      SCOPED_TRACE(ppd);
      TestConfig test(ppd);
      ASSERT_NE(test.cfg->GetDefaults(), nullptr);
      EXPECT_EQ(test.cfg->counters().cacheWrites, 1);
      const std::string cache = ppd.substr(0, ppd.size() - 4) + ".PBJ";
      EXPECT_TRUE(std::filesystem::exists(cache));
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 2);
    }
  }
}

TEST_F(CfgSettingsTest, DescriptionWithoutModificationTimeBuildsWithoutCacheFile) {
  // The description is served from memory under a path that does not exist on disk.
  auto store = std::make_shared<PPDParser::MemoryPlugIn::Store>();
  const std::u16string path = U16(dir_.File("absent/m.ppd"));
  store->sources[path] = bidi_test::ReadDataFile("config/full.ppd");
  PPDParser::MemoryPlugIn files(store);
  PPDParser::CFileIOPlugIn cache;
  cache.Init(U16(dir_.File("m.PBJ")).c_str());
  CfgSettings cfg(path.c_str(), &files, &cache, nullptr, nullptr);
  ASSERT_NE(cfg.GetDefaults(), nullptr);
  EXPECT_EQ(cfg.counters().builds, 1);
  EXPECT_EQ(cfg.SaveCache(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_.File("m.PBJ")));
}

TEST_F(CfgSettingsTest, UnconfiguredAnswersNothing) {
  PPDParser::CFileIOPlugIn files;
  PPDParser::CFileIOPlugIn cache;
  CfgSettings noPath(u"", &files, &cache, nullptr, nullptr);
  CfgSettings noCache(U16(ppd_).c_str(), &files, nullptr, nullptr, nullptr);
  for (CfgSettings* cfg : {&noPath, &noCache}) {
    EXPECT_FALSE(cfg->configured());
    EXPECT_EQ(cfg->GetPool(), nullptr);
    EXPECT_EQ(cfg->GetDefaults(), nullptr);
    EXPECT_EQ(cfg->Build(), 0);
    EXPECT_EQ(cfg->LoadBlock(0), 0);
    EXPECT_EQ(cfg->SaveCache(), 0);
  }
}

TEST_F(CfgSettingsTest, LaterBlockWinsAndOptionsAppendInBlockOrder) {
  // *Stapling outside any group (block 0) and again inside a group (block 3), and a key
  // without a translation.
  const std::string ppd = dir_.Write("order.ppd",
                                     "*PPD-Adobe: \"4.3\"\n"
                                     "*LanguageVersion: English\n"
                                     "*Stapling Corner/Corner: \"s1\"\n"
                                     "*DefaultStapling: Corner\n"
                                     "*OpenGroup: Finishing/Finishing\n"
                                     "*OpenUI *Stapling/Stapling: PickOne\n"
                                     "*DefaultStapling: Edge\n"
                                     "*Stapling None/None: \"s0\"\n"
                                     "*Stapling Edge/Edge: \"s2\"\n"
                                     "*CloseUI: *Stapling\n"
                                     "*OpenUI *Economode: Boolean\n"
                                     "*DefaultEconomode: False\n"
                                     "*Economode True: \"e1\"\n"
                                     "*Economode False: \"e0\"\n"
                                     "*CloseUI: *Economode\n"
                                     "*CloseGroup: Finishing\n");
  TestConfig test(ppd);
  model::KVCache* defaults = test.cfg->GetDefaults();
  ASSERT_NE(defaults, nullptr);
  CfgSettings& cfg = *test.cfg;
  const model::SoupSlotID stapling = cfg.pool().Find(u"*Stapling");
  // The key is in both blocks.
  for (int index : {0, 3}) {
    model::OptionForest forest;
    ASSERT_EQ(cfg.FillKeyForest(index, &forest), 1);
    EXPECT_NE(forest.GetKeyData(stapling), nullptr) << index;
  }
  ASSERT_NE(defaults->Get(stapling), nullptr);
  EXPECT_EQ(SlotText(cfg, defaults->Get(stapling)->GetOptionSlot()), "Edge");
  std::vector<std::string> options;
  for (const model::COptData& option : *cfg.keyForest().GetOptions(stapling)) {
    options.push_back(SlotText(cfg, option.id()));
  }
  EXPECT_THAT(options, ::testing::ElementsAre("Corner", "None", "Edge"));
  EXPECT_EQ(SlotText(cfg, cfg.keyForest().GetKeyData(stapling)->translation), "Stapling");

  // No translation: the key's own keyword stands in.
  const model::SoupSlotID economode = cfg.pool().Find(u"*Economode");
  ASSERT_NE(cfg.keyForest().GetKeyData(economode), nullptr);
  EXPECT_EQ(cfg.keyForest().GetKeyData(economode)->translation, economode);

  // A session's own forest gets the same keys from the blocks.
  model::OptionForest forest;
  for (int index = 0; index <= 6; ++index) EXPECT_EQ(cfg.FillKeyForest(index, &forest), 1);
  EXPECT_EQ(forest.size(), cfg.keyForest().size());
  EXPECT_EQ(cfg.FillKeyForest(7, &forest), 0);
}

TEST_F(CfgSettingsTest, PoolBeyondBlockIdentifiersIsRefused) {
  std::string text = "*PPD-Adobe: \"4.3\"\n*LanguageVersion: English\n"
                     "*OpenUI *Big/Big: PickOne\n";
  for (int i = 0; i < 17000; ++i) {
    text += "*Big O" + std::to_string(i) + "/T" + std::to_string(i) + ": \"\"\n";
  }
  text += "*CloseUI: *Big\n";
  TestConfig test(dir_.Write("big.ppd", text));
  EXPECT_EQ(test.cfg->GetDefaults(), nullptr);
  EXPECT_EQ(test.cfg->GetPool(), nullptr);
  for (int i = 0; i < config::kBlockCount; ++i) EXPECT_EQ(test.cfg->block(i), nullptr) << i;
  EXPECT_FALSE(std::filesystem::exists(dir_.File("big.PBJ")));
}

// Every truncation and every single-byte corruption of a cache file: the configuration
// answers as from the description, and a block is only ever used as it was written. A
// file of the wrong length is torn: none of it is used, and it is written afresh.
TEST_F(CfgSettingsTest, DamagedCacheFileIsNeverTrusted) {
  TestConfig reference(ppd_);
  const std::string answers = Answers(*reference.cfg);
  const std::string good = ReadFile(cache_);
  ASSERT_GT(good.size(), 218u);

  auto check = [&](const std::string& damaged, const std::string& what, bool torn = false) {
    WriteFile(cache_, damaged);
    TestConfig test(ppd_);
    ASSERT_EQ(Answers(*test.cfg), answers) << what;
    if (torn) {
      ASSERT_EQ(test.cfg->counters().builds, 1) << what;
      ASSERT_EQ(ReadFile(cache_), good) << what;
    }
    if (test.cfg->counters().builds == 0) {
      for (int i = 0; i < config::kBlockCount; ++i) {
        if (test.cfg->block(i) == nullptr) continue;
        const config::CacheEntry& entry = reference.cfg->cacheHeader().entries[i];
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(test.cfg->block(i)), test.cfg->blockSize(i)),
                  good.substr(entry.offset, entry.size))
            << what << ", block " << i;
      }
    }
  };
  // Truncations: inside the header, at and around every block boundary, and a spread
  // of lengths inside the blocks.
  std::set<size_t> lengths;
  for (size_t length = 0; length <= 220; ++length) lengths.insert(length);
  for (const config::CacheEntry& entry : reference.cfg->cacheHeader().entries) {
    for (size_t end : {size_t{entry.offset}, size_t{entry.offset} + entry.size}) {
      lengths.insert({end - 1, end, end + 1});
    }
  }
  for (size_t length = 0; length < good.size(); length += 29) lengths.insert(length);
  for (size_t length : lengths) {
    if (length < good.size()) {
      check(good.substr(0, length), "truncated to " + std::to_string(length), true);
    }
  }
  check(good + '\0', "one byte appended", true);
  for (size_t at = 0; at < good.size(); ++at) {
    std::string damaged = good;
    damaged[at] = static_cast<char>(damaged[at] ^ (at % 2 ? 0x01 : 0xA5));
    check(damaged, "byte " + std::to_string(at) + " changed");
  }
}

// A cache file (found by fuzzing) whose note record names a feature template beyond the
// strings of its pool: the slot filled up when a text producer interned a well-known
// keyword, so the note's feature code grew between its size call and its fill. Such a
// file is damaged: it is rebuilt from the description, and every setting's size call
// and fill agree, with the same answers as a configuration that never saw the file.
TEST(CfgSettingsFound, RecordNamingAStringThePoolLacksIsRebuilt) {
  ScratchDir dir;
  const std::string ppd = dir.Write("printer.ppd", bidi_test::ReadDataFile("config/every_key_class.ppd"));
  const timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, ppd.c_str(), times, 0), 0);
  std::string reference;
  {
    TestConfig clean(ppd);
    ASSERT_NE(clean.cfg->GetDefaults(), nullptr);
    reference = Answers(*clean.cfg);
  }
  dir.Write("printer.PBJ", bidi_test::ReadDataFile("config/note_slot_beyond_pool.PBJ"));
  TestConfig test(ppd);
  model::KVCache* defaults = test.cfg->GetDefaults();
  ASSERT_NE(defaults, nullptr);
  EXPECT_EQ(test.cfg->counters().builds, 1);
  config::Pool* pool = test.cfg->GetPool();
  for (const auto& [key, proxy] : *defaults) {
    const model::CKeySetting* setting = proxy.setting();
    if (setting == nullptr) continue;
    SCOPED_TRACE(U8(pool->GetString(setting->GetKeySlot())));
    std::vector<char16_t> wide;
    std::vector<char> narrow;
    const uint32_t featureW = setting->GetFeatureW(test.cfg.get(), nullptr, 0);
    wide.resize(featureW + 1);
    EXPECT_LE(setting->GetFeatureW(test.cfg.get(), wide.data(), featureW), featureW);
    const uint32_t featureA = setting->GetFeatureA(test.cfg.get(), nullptr, 0);
    narrow.resize(featureA + 1);
    EXPECT_LE(setting->GetFeatureA(test.cfg.get(), narrow.data(), featureA), featureA);
    const uint32_t comment = setting->GetCommentW(test.cfg.get(), nullptr, 0);
    wide.resize(comment + 1);
    EXPECT_LE(setting->GetCommentW(test.cfg.get(), wide.data(), comment), comment);
  }
  EXPECT_EQ(Answers(*test.cfg), reference);
}

}  // namespace
}  // namespace config_test
