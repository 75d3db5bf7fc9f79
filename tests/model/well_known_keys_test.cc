/*
 * Checks the lookup from a numeric id to its row in the well-known key table, whose ids run from
 * 5000 to 5159. The tests probe ids off both ends, compare chosen rows field by field, and sweep
 * the whole range for repeated keywords. They share no state, so their order does not matter.
 */
#include "model/well_known_keys.h"

#include <climits>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

using model::FindWellKnownKey;

TEST(WellKnownKeys, IdsOutsideTheTableHaveNoRow) {
  EXPECT_EQ(FindWellKnownKey(4999), nullptr);
  EXPECT_EQ(FindWellKnownKey(5160), nullptr);
  EXPECT_EQ(FindWellKnownKey(-1), nullptr);
  // Ids that a subtraction of 5000 would overflow (caught by the undefined-behaviour
  // sanitizer).
  EXPECT_EQ(FindWellKnownKey(INT_MIN), nullptr);
  // The last id whose subtraction still overflows: INT_MIN + 4999 - 5000 is INT_MIN - 1, one below
  // the smallest int.
  EXPECT_EQ(FindWellKnownKey(INT_MIN + 4999), nullptr);
  EXPECT_EQ(FindWellKnownKey(INT_MAX), nullptr);
}

TEST(WellKnownKeys, KeywordsAreKeptExactly) {
  struct Row {
    int id;
    std::u16string keyword;
    std::string symbol;
  };
  // Several keywords differ only in case or leading characters, such as Yes and YES, so folding or
  // trimming them would fail here.
  const Row rows[] = {
      {5000, u"*QD_TRUE_TYPE_SETTING", "QD_PROP_TRUE_TYPE_SETTING"},
      {5008, u"*QD_WatermarkStr", "QD_PROP_WATERMARKSTR"},
      {5026, u"Yes", "QD_PROP_YES"},
      {5098, u"YES", "QD_PROP_LDAPYES"},
      {5064, u"No", "QD_PROP_NO"},
      {5099, u"NO", "QD_PROP_LDAPNO"},
      {5058, u"No Units", "QD_PROP_NOUNITS"},
      {5132, u"*num copies", "QD_PROP_JPNUMCOPIES"},
      {5129, u"*%CustomPageSize", "QD_PROP_PSCUSTOMPAGESIZE"},
      {5130, u"**CustomPageSize", "QD_PROP_KVRCUSTOMPAGESIZE"},
      {5131, u"CustomPageSize", "QD_PROP_CUSTOMPAGESIZE"},
      {5101, u"2", "QD_PROP_TWO"},
      {5143, u"1", "QD_PROP_VERSION_ONE"},
      {5159, u"4", "QD_PROP_VERSION_FOUR"},
  };
  for (const Row& row : rows) {
    const model::WellKnownKey* key = FindWellKnownKey(row.id);
    ASSERT_NE(key, nullptr) << row.id;
    EXPECT_EQ(key->id, row.id);
    EXPECT_EQ(std::u16string(key->keyword), row.keyword) << row.id;
    EXPECT_EQ(std::string(key->symbol), row.symbol) << row.id;
  }
}

// Every keyword is distinct, so a pool never caches two ids on one slot by accident.
TEST(WellKnownKeys, KeywordsAreDistinct) {
  std::set<std::u16string> seen;
  for (int id = model::kFirstWellKnownKey; id < model::kFirstWellKnownKey + model::kWellKnownKeyCount; ++id) {
    const model::WellKnownKey* key = FindWellKnownKey(id);
    ASSERT_NE(key, nullptr) << id;
    // insert reports false for a keyword already seen, so the id printed is the later of the two.
    EXPECT_TRUE(seen.insert(key->keyword).second) << id;
  }
}

}  // namespace
