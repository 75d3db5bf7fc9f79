/*
 * Checks the byte record written from a forest that maps a key and option to a list of constraint
 * pairs. Serialize follows the calling order of first asking for the size with a null buffer and
 * then filling one of that size, and Parse turns the bytes back into entries for comparison. Other
 * tests pass short buffers directly, to see what is written and what size is returned.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "model/opt_constraints.h"

namespace {

using model::COptConstraints;
using model::ConstraintForest;
using model::ConstraintKey;
using model::SoupSlotID;
using Bytes = std::vector<uint8_t>;

ConstraintKey Key(int key, int option) { return {SoupSlotID(key), SoupSlotID(option)}; }
COptConstraints Pair(int key, int option) { return {SoupSlotID(key), SoupSlotID(option)}; }

uint16_t Load16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
int32_t Load32(const Bytes& b, size_t at) {
  // The bytes are stored lowest first. The top one is made unsigned before the shift, because a
  // byte of 128 or more shifted by 24 does not fit an int; FF FF FF FF thus reads as -1, the
  // option in Pair(9, -1).
  return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                              static_cast<uint32_t>(b[at + 3]) << 24);
}

// Sizes, then fills a buffer of exactly that size, as callers do.
Bytes Serialize(const ConstraintForest& forest) {
  const uint32_t size = model::SerializeConstraints(forest, nullptr, 0);
  // The filler is not zero, so a byte that the serializer skips does not pass for a written 0.
  Bytes out(size, 0xCC);
  EXPECT_EQ(model::SerializeConstraints(forest, out.data(), size), size);
  return out;
}

// Reads the record back as (key, option, [pairs]) per entry.
struct Entry {
  int key, option;
  std::vector<std::pair<int, int>> pairs;
  bool operator==(const Entry&) const = default;
};

std::vector<Entry> Parse(const Bytes& b) {
  std::vector<Entry> entries;
  // The head takes 6 bytes: a 16-bit number, then the 32-bit entry count at offset 2. Each entry
  // has a 16-bit pair count, its key at 2, its option at 6, and pairs of 8 bytes from 10 on.
  size_t at = 6;
  for (int32_t i = 0; i < Load32(b, 2); ++i) {
    Entry e{Load32(b, at + 2), Load32(b, at + 6), {}};
    const int n = static_cast<int16_t>(Load16(b, at));
    for (int j = 0; j < n; ++j) {
      e.pairs.emplace_back(Load32(b, at + 10 + 8 * j), Load32(b, at + 14 + 8 * j));
    }
    entries.push_back(e);
    at += 10 + 8 * n;
  }
  // The walk must end exactly at the end of the buffer, so surplus bytes and a wrong pair count
  // are both noticed.
  EXPECT_EQ(at, b.size());
  return entries;
}

TEST(OptConstraintsTest, EmptyForestIsSixBytes) {
  const ConstraintForest forest;
  const Bytes b = Serialize(forest);
  EXPECT_EQ(b, (Bytes{11, 0, 0, 0, 0, 0}));
}

TEST(OptConstraintsTest, EntriesInKeyOrderWithTheirPairs) {
  ConstraintForest forest;
  forest.SetKey(Key(5, 8), SoupSlotID(5));
  forest.AddOption(Key(5, 8), Pair(9, -1));
  forest.AddOptions(Key(5, 7), {Pair(9, 2), Pair(9, 3)});
  forest.SetKey(Key(6, 1), SoupSlotID(6));  // no pairs: not written
  const Bytes b = Serialize(forest);
  // The head takes 6 bytes, entry (5, 7) takes 10 + 2 * 8 = 26, and entry (5, 8) takes 10 + 8 =
  // 18.
  EXPECT_EQ(b.size(), 6u + 26 + 18);
  EXPECT_EQ(Load16(b, 0), 11);
  EXPECT_EQ(Load32(b, 2), 2);
  EXPECT_EQ(Parse(b), (std::vector<Entry>{{5, 7, {{9, 2}, {9, 3}}}, {5, 8, {{9, -1}}}}));
}

TEST(OptConstraintsTest, DuplicatePairsAreWrittenTwice) {
  ConstraintForest forest;
  forest.AddOptions(Key(1, 2), {Pair(3, 4), Pair(3, 4)});
  EXPECT_EQ(Parse(Serialize(forest)), (std::vector<Entry>{{1, 2, {{3, 4}, {3, 4}}}}));
}

TEST(OptConstraintsTest, KeysOrderByKeyThenOption) {
  ConstraintForest forest;
  for (const ConstraintKey& key : {Key(6, 0), Key(5, 8), Key(6, -1), Key(5, 7)}) {
    forest.AddOption(key, Pair(1, 1));
  }
  std::vector<ConstraintKey> order;
  for (const auto& [key, entry] : forest) order.push_back(key);
  // Options compare as signed numbers, so -1 comes before 0 under key 6.
  EXPECT_EQ(order, (std::vector<ConstraintKey>{Key(5, 7), Key(5, 8), Key(6, -1), Key(6, 0)}));
}

TEST(OptConstraintsTest, ClearedOptionsLeaveTheEntryUnwritten) {
  ConstraintForest forest;
  forest.SetKey(Key(1, 2), SoupSlotID(1));
  forest.AddOption(Key(1, 2), Pair(3, 4));
  forest.ClearOptions(Key(1, 2));
  EXPECT_EQ(forest.GetOptions(Key(1, 2)), nullptr);
  ASSERT_NE(forest.GetKeyData(Key(1, 2)), nullptr);
  // The key data survives, but an entry without pairs is not written, so only the head is left.
  EXPECT_EQ(model::SerializeConstraints(forest, nullptr, 0), 6u);
}

// A buffer too small for every entry: the head and the entries that fit are written and
// counted, and the full size is still returned.
TEST(OptConstraintsTest, ShortBufferWritesWholeEntriesOnly) {
  ConstraintForest forest;
  forest.AddOption(Key(1, 1), Pair(2, 2));               // 18 bytes
  forest.AddOptions(Key(1, 2), {Pair(3, 3), Pair(4, 4)});  // 26 bytes
  struct Case {
    uint32_t size;
    int32_t count;
  };
  // The entries end at 6 + 18 = 24 and 24 + 26 = 50. Sizes 23 and 49 are one byte short of those
  // ends, so the entry that does not fit must be left out whole and not counted.
  for (const Case c : {Case{6, 0}, Case{23, 0}, Case{24, 1}, Case{49, 1}, Case{50, 2}}) {
    Bytes b(64, 0xCC);
    EXPECT_EQ(model::SerializeConstraints(forest, b.data(), c.size), 50u) << c.size;
    EXPECT_EQ(Load16(b, 0), 11) << c.size;
    EXPECT_EQ(Load32(b, 2), c.count) << c.size;
    EXPECT_EQ(b[c.size], 0xCC) << "wrote past " << c.size;
  }
  // Five bytes cannot hold the head, so nothing at all is written, yet the full size is still
  // returned.
  Bytes tiny(5, 0xCC);
  EXPECT_EQ(model::SerializeConstraints(forest, tiny.data(), 5), 50u);
  EXPECT_EQ(tiny, Bytes(5, 0xCC));
}

TEST(OptConstraintsTest, CountIsCappedAt32767Pairs) {
  ConstraintForest forest;
  forest.AddOptions(Key(1, 1), std::vector<COptConstraints>(40000, Pair(2, 2)));
  const Bytes b = Serialize(forest);
  // The pair count is a signed 16-bit field, which ends at 32767. The other 7233 of the 40000
  // pairs are left out of both the count and the size, which comes to 262152 bytes.
  EXPECT_EQ(b.size(), 6u + 10 + 8 * 32767);
  EXPECT_EQ(Load16(b, 6), 32767);
}

}  // namespace
