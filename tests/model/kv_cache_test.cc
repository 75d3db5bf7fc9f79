/*
 * Checks a cache that holds one setting per key slot. Put stores a clone and leaves the argument
 * with the caller, while Adopt takes over the object itself; both replace a setting already held
 * for that key. Merge and Clone fill one cache from another without sharing settings between them.
 * The tests tell clones from originals by pointer, by tag and by the count of live settings, which
 * must be zero after each test.
 */
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "model/kv_cache.h"
#include "tests/model/fake_setting.h"

namespace {

using model::KVCache;
using model::SoupSlotID;
using model_test::FakeSetting;

// Lists the pairs of key and tag in iteration order, and checks on the way that each setting is
// filed under its own key slot. The cast relies on the tests storing nothing but FakeSetting.
std::vector<std::pair<int, int>> Contents(const KVCache& cache) {
  std::vector<std::pair<int, int>> out;
  for (const auto& [key, proxy] : cache) {
    EXPECT_EQ(proxy.setting()->GetKeySlot(), key);
    out.emplace_back(key.value(), static_cast<const FakeSetting*>(proxy.setting())->tag());
  }
  return out;
}

class KVCacheTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(FakeSetting::live, 0) << "a setting was leaked"; }
};

TEST_F(KVCacheTest, IgnoresNullAndKeylessSettings) {
  KVCache cache;
  cache.Put(nullptr);
  const FakeSetting keyless(-1, 3);
  cache.Put(&keyless);
  EXPECT_TRUE(cache.empty());
  EXPECT_EQ(cache.Get(SoupSlotID(-1)), nullptr);
}

TEST_F(KVCacheTest, LastPutWinsAndHoldsAPrivateClone) {
  KVCache cache;
  FakeSetting first(4, 1, 10);
  FakeSetting second(4, 2, 20);
  cache.Put(&first);
  cache.Put(&second);
  EXPECT_EQ(FakeSetting::live, 3);  // the two arguments and one held clone
  ASSERT_NE(cache.Get(SoupSlotID(4)), nullptr);
  EXPECT_NE(cache.Get(SoupSlotID(4)), &second);
  EXPECT_TRUE(cache.Get(SoupSlotID(4))->IsEqual(&second));
  // The argument is changed after Put; the cache must still show tag 20, which proves that it does
  // not refer to the caller's object.
  second.set_tag(99);
  EXPECT_EQ(Contents(cache), (std::vector<std::pair<int, int>>{{4, 20}}));
}

TEST_F(KVCacheTest, AdoptKeepsTheSettingItself) {
  KVCache cache;
  auto owned = std::make_unique<FakeSetting>(4, 1, 10);
  // Taken before the move, since owned is null afterwards. The pointer dangles once the second
  // Adopt replaces this setting, so it must not be used after that.
  const FakeSetting* first = owned.get();
  cache.Adopt(std::move(owned));
  EXPECT_EQ(cache.Get(SoupSlotID(4)), first);
  EXPECT_EQ(FakeSetting::live, 1);
  cache.Adopt(std::make_unique<FakeSetting>(4, 2, 20));  // replaces and deletes the first
  cache.Adopt(std::make_unique<FakeSetting>(-1, 3));     // keyless: deleted, not kept
  cache.Adopt(nullptr);
  EXPECT_EQ(FakeSetting::live, 1);
  EXPECT_EQ(Contents(cache), (std::vector<std::pair<int, int>>{{4, 20}}));
}

TEST_F(KVCacheTest, MergeReplacesEqualKeysAndKeepsOthers) {
  KVCache into;
  KVCache from;
  for (const FakeSetting& s : {FakeSetting(5, 0, 50), FakeSetting(7, 0, 70)}) into.Put(&s);
  for (const FakeSetting& s : {FakeSetting(3, 0, 31), FakeSetting(7, 0, 71)}) from.Put(&s);
  into.Merge(from);
  // Key 7 is in both caches and takes tag 71 from the source, key 3 is added, and key 5 stays as
  // it was.
  EXPECT_EQ(Contents(into), (std::vector<std::pair<int, int>>{{3, 31}, {5, 50}, {7, 71}}));
  EXPECT_NE(into.Get(SoupSlotID(7)), from.Get(SoupSlotID(7)));
  // Here the cache is read and written at once; no entry may be lost or doubled.
  into.Merge(into);
  EXPECT_EQ(into.size(), 3u);
}

TEST_F(KVCacheTest, IteratesInSlotOrder) {
  KVCache cache;
  for (int key : {9, 2, 5}) {
    const FakeSetting s(key, 0, key);
    cache.Put(&s);
  }
  EXPECT_EQ(Contents(cache), (std::vector<std::pair<int, int>>{{2, 2}, {5, 5}, {9, 9}}));
  cache.Clear();
  EXPECT_TRUE(cache.empty());
  // The setting made in each pass of the loop died with that pass, so only the clones were left
  // for Clear to delete.
  EXPECT_EQ(FakeSetting::live, 0);
}

TEST_F(KVCacheTest, CloneSharesNoSetting) {
  const KVCache empty;
  EXPECT_TRUE(empty.Clone()->empty());

  KVCache cache;
  for (int key : {1, 2}) {
    const FakeSetting s(key, 0, key);
    cache.Put(&s);
  }
  const std::unique_ptr<KVCache> copy = cache.Clone();
  EXPECT_EQ(Contents(*copy), Contents(cache));
  for (int key : {1, 2}) EXPECT_NE(copy->Get(SoupSlotID(key)), cache.Get(SoupSlotID(key)));
}

}  // namespace
