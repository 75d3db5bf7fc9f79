/*
 * Exercises the two keys whose state is more than one text: a table of cells addressed by row and
 * column, and a set of strings. The tests make a key from a hand-built record, fill it by cell
 * name or from bytes, and compare its text, feature and binary forms with exact expected output.
 * Cell texts travel in binary form as slot numbers of a pool the caller passes in, so reading them
 * back needs a pool with the same numbering. The output calls are also made with a null or short
 * buffer, to pin what they answer and that they leave the buffer alone.
 */
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "keys/key_mmedia_setting.h"
#include "keys/key_soup_setting.h"
#include "tests/keys/key_class_fixtures.h"

namespace {

using keys::CKeyMMediaSetting;
using keys::CKeySoupSetting;
using keys_test::Ascii;
using keys_test::Bytes;
using keys_test::KeyedCfg;
using keys_test::MixedMediaRecord;
using keys_test::ProduceA;
using keys_test::ProduceW;
using keys_test::StringSetRecord;
using keys_test::View;
using model::SoupSlotID;
using Pool = model::CStrSoupTmplt<model::LessSensitive>;

class MediaKeyTest : public ::testing::Test {
 protected:
  // Goes through FromRecord and not Make, so the sizes pass through the record's 16-bit fields and
  // the result is null when the table is refused.
  std::unique_ptr<CKeyMMediaSetting> Table(int rows, int columns) {
    return CKeyMMediaSetting::FromRecord(&cfg.pool,
                                         View(MixedMediaRecord(media.value(), rows, columns)));
  }

  // Every cell's text, row by row, "-" for an empty one.
  static std::string Cells(const CKeyMMediaSetting& table) {
    std::string cells;
    for (uint32_t r = 0; r < table.rows(); ++r) {
      for (uint32_t c = 0; c < table.columns(); ++c) {
        const char16_t* text = table.CellText(r, c);
        // A space parts the columns and "|" closes each row, so an empty table of 2 rows and 3
        // columns reads "- - -|- - -|".
        cells += (text ? Ascii(text) : "-") + (c + 1 < table.columns() ? " " : "|");
      }
    }
    return cells;
  }

  KeyedCfg cfg;
  // Declared after cfg because members are initialised in declaration order and this one interns
  // into cfg.pool.
  const SoupSlotID media = cfg.pool.Intern(u"*QDMixedMedia");
};

// "RangeNum" with a row names column 0, and "RangeProp" with row and property names the column one
// past the property: "RangeProp1_1" is row 1, column 2. The table takes 24 bytes, 4 for each of
// its 6 cells.
TEST_F(MediaKeyTest, CellsByName) {
  std::unique_ptr<CKeyMMediaSetting> table = Table(2, 3);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->tableBytes(), 24u);
  struct Case {
    const char16_t* name;
    const char16_t* text;
    bool taken;
  };
  // The rows run in order on one table, so a later one may overwrite an earlier one.
  const Case cases[] = {
      {u"rangenum1", u"1-3", true},       // (1, 0), any letter case
      {u"RANGEPROP1_1", u"A4", true},     // (1, 2)
      {u"RangeProp1_2", u"A3", false},    // column 3 is outside
      {u"RangeNum2", u"4-5", false},      // row 2 is outside
      {u"RangeProp1", u"A5", false},      // no "_": column 0 is no property
      {u"RangeProp0_0", u"Plain", true},  // (0, 1)
      {u"RangeProp0_-1", u"B5", false},
      {u"RangeNum-1", u"9", false},
      {u"RangeNumber0", u"x", true},      // the number after the prefix reads as 0
      {u"Range0", u"x", false},
      {u"Other", u"x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(table->SetText(nullptr, nullptr, c.name, c.text), c.taken) << Ascii(c.name);
  }
  EXPECT_FALSE(table->SetText(nullptr, nullptr, nullptr, u"x"));
  EXPECT_FALSE(table->SetText(nullptr, nullptr, u"RangeNum0", nullptr));
  // Only the accepted names left a text, and the two calls with a null name or null text changed
  // nothing.
  EXPECT_EQ(Cells(*table), "x Plain -|1-3 - A4|");

  table->ClearTable();
  EXPECT_EQ(Cells(*table), "- - -|- - -|");
  // With no columns even cell (0, 0) does not exist, so a name that is valid elsewhere is refused.
  std::unique_ptr<CKeyMMediaSetting> narrow = Table(2, 0);
  EXPECT_FALSE(narrow->SetText(nullptr, nullptr, u"RangeNum0", u"1"));
}

TEST_F(MediaKeyTest, TextFormNamesEveryCell) {
  std::unique_ptr<CKeyMMediaSetting> table = Table(2, 3);
  ASSERT_TRUE(table->SetText(nullptr, nullptr, u"RangeProp0_0", u"A4"));
  // The length is given because the literal holds NULs: 13 characters of name, a NUL, 2 of text, a
  // NUL and the closing NUL make 18.
  const std::u16string single(u"*RangeProp0_0\0A4\0\0", 18);
  EXPECT_EQ(table->GetText(nullptr, nullptr, 0), 35u);  // 2 + 33: an upper bound
  std::u16string out(40, u'#');
  // The buffer is measured against the bound of 35 and not the 18 units really needed, so 34 is
  // refused and nothing is written.
  EXPECT_EQ(table->GetText(nullptr, out.data(), 34), 0u);
  EXPECT_EQ(out, std::u16string(40, u'#'));
  EXPECT_EQ(table->GetText(nullptr, out.data(), 35), 18u);
  EXPECT_EQ(out.substr(0, 18), single);

  ASSERT_TRUE(table->SetText(nullptr, nullptr, u"RangeNum1", u"2-4"));
  ASSERT_TRUE(table->SetText(nullptr, nullptr, u"RangeProp1_1", u"Letter"));
  // The sum is 106, which equals 2 plus 31 and the text length for each filled cell: 33, 34 and
  // 37.
  EXPECT_EQ(table->GetText(nullptr, nullptr, 0), 35u + 32u + 39u);
  // The literal is split before "2-4" because "\02" would be read as one octal escape. Its 53
  // units leave out the last NUL of the list, which ProduceW drops.
  EXPECT_EQ(ProduceW([&](char16_t* o, uint32_t n) { return table->GetText(nullptr, o, n); }),
            std::u16string(u"*RangeProp0_0\0A4\0*RangeNum1\0" u"2-4\0*RangeProp1_1\0Letter\0", 53));

  EXPECT_EQ(Table(2, 3)->GetText(nullptr, nullptr, 0), 0u);
  EXPECT_EQ(Table(0, 0)->GetText(nullptr, out.data(), 40), 0u);
}

TEST_F(MediaKeyTest, FeatureBlockPerCell) {
  std::unique_ptr<CKeyMMediaSetting> table = Table(2, 3);
  ASSERT_TRUE(table->SetText(nullptr, nullptr, u"RangeProp0_0", u"A4"));
  const std::string block =
      "%%BeginFeature: RangeProp0_0 A4\r\n  %%EmptyOption\r\n%%EndFeature\r\n";
  const keys_test::Produced produced =
      ProduceA([&](char* o, uint32_t n) { return table->GetFeatureA(&cfg, o, n); });
  // The block itself has 64 characters and would fit 65 bytes with its NUL, yet a buffer of 75 is
  // refused below: here too the bound decides.
  EXPECT_EQ(produced.needed, 76u);  // 12 + 2 + 62: an upper bound
  EXPECT_EQ(produced.text, block);
  std::string out(80, '#');
  EXPECT_EQ(table->GetFeatureA(&cfg, out.data(), 75), 0u);
  EXPECT_EQ(out, std::string(80, '#'));

  ASSERT_TRUE(table->SetText(nullptr, nullptr, u"RangeNum1", u"\u00E9"));
  // The 8-bit form writes e-acute as the single byte E9 of code page 1252, the default of the
  // configuration view.
  const std::string both = block + "%%BeginFeature: RangeNum1 \xE9\r\n  %%EmptyOption\r\n%%EndFeature\r\n";
  EXPECT_EQ(ProduceA([&](char* o, uint32_t n) { return table->GetFeatureA(&cfg, o, n); }).text,
            both);
  EXPECT_EQ(ProduceW([&](char16_t* o, uint32_t n) { return table->GetFeatureW(&cfg, o, n); }),
            u"%%BeginFeature: RangeProp0_0 A4\r\n  %%EmptyOption\r\n%%EndFeature\r\n"
            u"%%BeginFeature: RangeNum1 \u00E9\r\n  %%EmptyOption\r\n%%EndFeature\r\n");

  EXPECT_EQ(Table(2, 3)->GetFeatureA(&cfg, nullptr, 0), 0u);
  // The pool is needed even though the cells are filled; without it the answer is 0.
  cfg.has_pool = false;
  EXPECT_EQ(table->GetFeatureA(&cfg, nullptr, 0), 0u);
}

// The binary form carries slots of a caller's pool; SetBinary translates them back.
TEST_F(MediaKeyTest, BinaryFormThroughAPool) {
  std::unique_ptr<CKeyMMediaSetting> table = Table(2, 3);
  ASSERT_TRUE(table->SetText(nullptr, nullptr, u"RangeNum0", u"1-2"));
  ASSERT_TRUE(table->SetText(nullptr, nullptr, u"RangeProp1_1", u"A4"));
  Pool pool;
  pool.Intern(u"first");
  std::vector<uint8_t> form(24, 0xEE);
  EXPECT_EQ(table->GetBinary(&pool, nullptr, 0), 24u);
  // The answer is the size needed and not a sign of success: a buffer one byte short also gives
  // 24, and only the untouched fill byte shows that nothing was written.
  EXPECT_EQ(table->GetBinary(&pool, form.data(), 23), 24u);
  EXPECT_EQ(form[0], 0xEE);
  EXPECT_EQ(table->GetBinary(&pool, form.data(), 24), 24u);
  // A cell is stored as its slot plus one in 4 bytes, which leaves 0 free to mean empty. Cell (1,
  // 2) has index 1 * 3 + 2 = 5 and so starts at byte 20.
  EXPECT_EQ(form[0], pool.Find(u"1-2").value() + 1);
  EXPECT_EQ(form[20], pool.Find(u"A4").value() + 1);

  std::unique_ptr<CKeyMMediaSetting> fresh = Table(2, 3);
  EXPECT_EQ(fresh->SetBinary(&pool, form.data(), 24), 24u);
  EXPECT_EQ(Cells(*fresh), "1-2 - -|- - A4|");
  EXPECT_TRUE(*fresh == *table);

  // Without a pool the slots wait for the next call that brings one.
  std::unique_ptr<CKeyMMediaSetting> later = Table(2, 3);
  EXPECT_EQ(later->SetBinary(nullptr, form.data(), 24), 24u);
  // The null form brings no new slots; the call only supplies the pool that turns the remembered
  // ones into texts.
  EXPECT_EQ(later->SetBinary(&pool, nullptr, 0), 24u);
  EXPECT_EQ(Cells(*later), "1-2 - -|- - A4|");
  // A form that is too short changes nothing.
  EXPECT_EQ(later->SetBinary(&pool, form.data(), 23), 24u);
  EXPECT_EQ(Cells(*later), "1-2 - -|- - A4|");

  // Without a pool the cells have no slots to give.
  EXPECT_EQ(table->GetBinary(nullptr, form.data(), 24), 24u);
  // Zero is the stored value of an empty cell, so the form is valid but has lost the texts.
  EXPECT_EQ(form, std::vector<uint8_t>(24, 0));
}

// A slot the given pool does not hold clears its cell: kept, the foreign number would
// later name whatever text the cell strings come to hold under it.
TEST_F(MediaKeyTest, SlotsMissingFromThePoolClearTheirCells) {
  // "A4" is the sole string in this pool and has slot 0, so its cell is stored as 1.
  Pool pool;
  const SoupSlotID a4 = pool.Intern(u"A4");
  std::vector<uint8_t> form(24, 0);
  form[0] = static_cast<uint8_t>(a4.value() + 1);  // (0, 0): A4
  form[4] = 5;                                     // (0, 1): slot 4, not in the pool
  std::unique_ptr<CKeyMMediaSetting> table = Table(2, 3);
  EXPECT_EQ(table->SetBinary(&pool, form.data(), 24), 24u);
  EXPECT_EQ(Cells(*table), "A4 - -|- - -|");
  // Texts set later never show up in the cleared cell.
  for (const char16_t* text : {u"b", u"c", u"d", u"e", u"f"}) {
    ASSERT_TRUE(table->SetText(nullptr, nullptr, u"RangeNum1", text));
  }
  EXPECT_EQ(table->CellText(0, 1), nullptr);
}

TEST_F(MediaKeyTest, CopiesCompareAndSizeLimits) {
  std::unique_ptr<CKeyMMediaSetting> table = Table(2, 3);
  ASSERT_TRUE(table->SetText(nullptr, nullptr, u"RangeNum1", u"5"));
  std::unique_ptr<model::CKeySetting> clone = table->Clone();
  // The cast proves the clone's class first, which makes the static_cast on the next line valid.
  ASSERT_NE(dynamic_cast<CKeyMMediaSetting*>(clone.get()), nullptr);
  EXPECT_EQ(Cells(*static_cast<CKeyMMediaSetting*>(clone.get())), "- - -|5 - -|");
  table->ClearTable();
  EXPECT_TRUE(*table == *clone);  // cells are not compared
  const std::unique_ptr<CKeyMMediaSetting> other_key =
      CKeyMMediaSetting::Make(cfg.pool.Intern(u"*Other"), 2, 3);
  EXPECT_FALSE(*table == *other_key);

  struct Case {
    int rows, columns;
    bool made;
  };
  // The limit is on the product: 512 x 512 gives 262144 cells and is made, 1024 x 257 gives 263168
  // and is not. At 4 bytes a cell, 65535 x 65535 would overflow 32 bits. A table without cells is
  // allowed.
  const Case cases[] = {{512, 512, true}, {1024, 257, false}, {65535, 65535, false},
                        {0, 65535, true}, {1, 0, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(Table(c.rows, c.columns) != nullptr, c.made) << c.rows << " x " << c.columns;
  }
  EXPECT_EQ(CKeyMMediaSetting::FromRecord(&cfg.pool, View(StringSetRecord(media.value(), 8))),
            nullptr);
}

// The string-set key's binary form is a serialized pool within its budget.
TEST_F(MediaKeyTest, SoupBudget) {
  // The budget counts 2-byte units, so 512 in the record means a form of 1024 bytes.
  const SoupSlotID set = cfg.pool.Intern(u"*QDStrings");
  std::unique_ptr<CKeySoupSetting> key =
      CKeySoupSetting::FromRecord(&cfg.pool, View(StringSetRecord(set.value(), 512)));
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->budget(), 512);

  Pool pool;
  pool.Intern(u"alpha");
  pool.Intern(u"beta");
  const uint32_t block = pool.Serialize(nullptr, 0);
  ASSERT_LT(block, 1024u);
  // The whole buffer passed in is cleared, also the 76 bytes past the 1024 of the form, so the
  // expected bytes are zero up to 1100.
  std::vector<uint8_t> expected(1100, 0);
  ASSERT_EQ(pool.Serialize(expected.data(), block), block);

  std::vector<uint8_t> out(1100, 0xEE);
  EXPECT_EQ(key->GetBinary(&pool, nullptr, 0), 1024u);
  EXPECT_EQ(key->GetBinary(&pool, out.data(), 1023), 1024u);
  EXPECT_EQ(out, std::vector<uint8_t>(1100, 0xEE));
  EXPECT_EQ(key->GetBinary(&pool, out.data(), 1100), 1024u);
  EXPECT_EQ(out, expected);  // every byte zeroed, then the pool's block at the start
  // Without a pool the buffer is still cleared and the size still answered, but no block is put
  // in.
  EXPECT_EQ(key->GetBinary(nullptr, out.data(), 1100), 1024u);
  EXPECT_EQ(out, std::vector<uint8_t>(1100, 0));

  ASSERT_EQ(key->GetBinary(&pool, out.data(), 1024), 1024u);
  Pool back;
  back.Intern(u"old");
  // A form one byte short gives the same answer as a good one, so the count shows that the pool
  // kept its single string.
  EXPECT_EQ(key->SetBinary(&back, out.data(), 1023), 1024u);
  EXPECT_EQ(back.GetCount(), 1u);
  EXPECT_EQ(key->SetBinary(&back, out.data(), 1024), 1024u);
  // Loading replaces what the pool held: "old" is gone, and "beta" is at slot 1 as in the source
  // pool.
  ASSERT_EQ(back.GetCount(), 2u);
  EXPECT_EQ(std::u16string(back.GetString(SoupSlotID(1))), u"beta");

  // This key has no text form, so reading gives 0 and setting is refused.
  EXPECT_EQ(key->GetText(&cfg.pool, nullptr, 0), 0u);
  EXPECT_FALSE(key->SetText(&cfg.pool, &cfg.forest, u"x", u"y"));
  key->ownStrings().Intern(u"own");
  std::unique_ptr<model::CKeySetting> clone = key->Clone();
  EXPECT_TRUE(*clone == *key);
  // The key's own strings are copied along with it.
  EXPECT_EQ(static_cast<CKeySoupSetting*>(clone.get())->ownStrings().GetCount(), 1u);
  EXPECT_EQ(CKeySoupSetting::FromRecord(&cfg.pool, View(MixedMediaRecord(set.value(), 1, 1))),
            nullptr);
}

}  // namespace
