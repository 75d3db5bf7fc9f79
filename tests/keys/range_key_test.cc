/*
 * Checks keys that hold a number with limits, and two variants of them for scaling and for copy
 * counts. Numbers from a record or from SetText arrive in the key's own unit, are stored as points
 * and are converted back for the text pair and the feature block. SetBinary and the direct
 * constructor take the value in points and store it without clamping. Feature blocks are written
 * against a configuration, which supplies the pool, the flags and, for the copies key, another
 * key's setting.
 */
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "keys/key_copies_range.h"
#include "keys/key_note_setting.h"
#include "keys/key_range_setting.h"
#include "keys/key_scale_range.h"
#include "tests/keys/key_class_fixtures.h"

namespace {

using keys::CKeyCopiesRange;
using keys::CKeyRangeSetting;
using keys::CKeyScaleRange;
using keys_test::Ascii;
using keys_test::Bytes;
using keys_test::KeyedCfg;
using keys_test::ProduceA;
using keys_test::ProduceW;
using keys_test::RangeRecord;
using keys_test::TextPair;
using keys_test::ValueOf;
using keys_test::View;
using model::SoupSlotID;

// An inch is 72 points or 25.4 mm, which makes a millimetre about 2.8346 points.
constexpr double kPointsPerMm = 72.0 / 25.4;

class RangeKeyTest : public ::testing::Test {
 protected:
  // A range key made from its record; minimum, maximum and default in the key's unit.
  std::unique_ptr<CKeyRangeSetting> Make(SoupSlotID key, SoupSlotID templ, double minimum,
                                         double maximum, double value) {
    // The record lists minimum, maximum, default, whereas the class constructor used further down
    // takes value, minimum, maximum. Mixing up the two orders still compiles, since all of them
    // are doubles.
    const Bytes bytes = RangeRecord(key.value(), templ.value(), minimum, maximum, value);
    return CKeyRangeSetting::FromRecord(&cfg.pool, View(bytes));
  }

  // Writes the block against the fixture's cfg, so a setting or has_pool value changed earlier in
  // a test affects the result.
  std::string FeatureA(const model::CKeySetting& key) {
    return ProduceA([&](char* out, uint32_t size) {
             return key.GetFeatureA(&cfg, out, size);
           }).text;
  }

  // Declared before the slots because their initialisers already use its pool.
  KeyedCfg cfg;
  const SoupSlotID margin = cfg.pool.GetWellKnownSlot(5002, 1);  // "*QDBookMargin", mm
  const SoupSlotID scale = cfg.pool.GetWellKnownSlot(5004, 1);   // "*QDScale", no unit
  const SoupSlotID copies = cfg.pool.GetWellKnownSlot(5066, 1);  // "*QD_NUMCOPIES"
  const SoupSlotID num_copies = cfg.pool.GetWellKnownSlot(5132, 1);  // "*num copies"
  const SoupSlotID gap = cfg.pool.Intern(u"*QDGap");                 // points
};

TEST_F(RangeKeyTest, UnitsFollowTheKeyword) {
  struct Case {
    SoupSlotID key;
    int unit;
  };
  const Case cases[] = {
      {num_copies, keys::kUnitNone},
      {margin, keys::kUnitMillimetres},
      {cfg.pool.GetWellKnownSlot(5006, 1), keys::kUnitMillimetres},  // "*QDBookSpine"
      {scale, keys::kUnitNone},
      {copies, keys::kUnitPoints},
      {gap, keys::kUnitPoints},
  };
  // For the margin key the default 2 becomes 2 * 72 / 25.4, about 5.669 points, and the limits
  // scale alike; the gap key keeps its 2.
  for (const Case& c : cases) {
    std::unique_ptr<CKeyRangeSetting> key = Make(c.key, SoupSlotID(), 1, 10, 2);
    ASSERT_NE(key, nullptr);
    const double points = keys::GetKeyUnit(c.unit).pointsPerUnit;
    EXPECT_EQ(key->unit(), c.unit) << Ascii(cfg.pool.GetString(c.key));
    EXPECT_DOUBLE_EQ(key->minimum(), 1 * points);
    EXPECT_DOUBLE_EQ(key->maximum(), 10 * points);
    EXPECT_DOUBLE_EQ(key->value(), 2 * points);
    EXPECT_FALSE(key->unbounded());
  }
  // The margin keyword means millimetres, but without a pool its name cannot be looked up, and
  // points are the fallback.
  EXPECT_EQ(keys::UnitOfKey(nullptr, margin), keys::kUnitPoints);

  const Bytes real = RangeRecord(gap.value(), -1, 0, 1, 0, /*type=*/2);
  EXPECT_NE(CKeyRangeSetting::FromRecord(&cfg.pool, View(real)), nullptr);
  // A note record with the same keyword is no range, so no key comes out of it.
  const Bytes note = keys_test::NoteRecord(gap.value(), -1, -1, -1, 8);
  EXPECT_EQ(CKeyRangeSetting::FromRecord(&cfg.pool, View(note)), nullptr);
  Bytes short_range = RangeRecord(gap.value(), -1, 0, 1, 0);
  short_range[2] = 40;  // the record's size no longer holds its numbers
  EXPECT_EQ(CKeyRangeSetting::FromRecord(&cfg.pool, View(short_range)), nullptr);
}

// SetText reads a number, converts it to points and clamps it; SetBinary does not clamp.
TEST_F(RangeKeyTest, ClampingOfTextButNotOfBinary) {
  struct Case {
    const char16_t* text;
    double stored;
  };
  const Case cases[] = {
      {u"150", 100},   {u"-5", 0},      {u"50.5", 50.5},  {u"abc", 0},   {u" 12.5xyz", 12.5},
      {u"+7", 7},      {u"1e1", 10},    {u"2e", 2},       {u".5", 0.5},  {u"1,5", 1},
      {u"1e999", 100}, {u"-1e999", 0},  {u"nan", 0},      {u"0x10", 0},  {u"-NaN", 0},
      // Infinities clamp like any huge number, in any letter case.
      {u"inf", 100},   {u" +Infinity", 100}, {u"INF", 100}, {u"-inf", 0},  {u"-infinity", 0},
      {u"in", 0},
  };
  // The limits make clamping visible: "1e999" ends at 100 and "-1e999" at 0. Reading stops at the
  // first character that cannot continue the number, so "2e" gives 2, "1,5" gives 1 and "0x10"
  // gives 0.
  std::unique_ptr<CKeyRangeSetting> key = Make(gap, SoupSlotID(), 0, 100, 20);
  for (const Case& c : cases) {
    ASSERT_TRUE(key->SetText(&cfg.pool, nullptr, nullptr, c.text));
    EXPECT_EQ(key->value(), c.stored) << Ascii(c.text);
  }
  EXPECT_FALSE(key->SetText(nullptr, nullptr, nullptr, u"5"));
  EXPECT_FALSE(key->SetText(&cfg.pool, nullptr, nullptr, nullptr));
  // Both refused calls leave the 0 that the last table entry stored.
  EXPECT_EQ(key->value(), 0);

  uint8_t bytes[9];
  const double big = 150;
  uint64_t bits = std::bit_cast<uint64_t>(big);
  // Writes the low byte first by shifting, which gives the same bytes on a host of either byte
  // order.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
  // Seven bytes cannot hold a double, so the call consumes none and keeps the old value.
  EXPECT_EQ(key->SetBinary(nullptr, bytes, 7), 0u);
  EXPECT_EQ(key->value(), 0);
  EXPECT_EQ(key->SetBinary(nullptr, bytes, 8), 8u);
  EXPECT_EQ(key->value(), 150);

  // With this flag the limits no longer bind texts: -5 stays although the minimum is 0, and even
  // an infinity is stored.
  key->SetUnbounded(true);
  ASSERT_TRUE(key->SetText(&cfg.pool, nullptr, nullptr, u"-5"));
  EXPECT_EQ(key->value(), -5);
  ASSERT_TRUE(key->SetText(&cfg.pool, nullptr, nullptr, u"-inf"));
  EXPECT_EQ(key->value(), -std::numeric_limits<double>::infinity());
}

TEST_F(RangeKeyTest, BinaryFormIsTheLittleEndianDouble) {
  std::unique_ptr<CKeyRangeSetting> key = Make(margin, SoupSlotID(), 0, 100, 10);
  uint8_t out[9];
  // The fill byte shows what gets written: a buffer of seven stays untouched, and a buffer of
  // eight leaves the ninth byte alone.
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(key->GetBinary(nullptr, nullptr, 0), 8u);
  // The result is the needed size even when nothing was written, so a caller must compare it with
  // the size of its buffer.
  EXPECT_EQ(key->GetBinary(nullptr, out, 7), 8u);
  EXPECT_EQ(out[0], 0xEE);
  EXPECT_EQ(key->GetBinary(nullptr, out, 8), 8u);
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= uint64_t{out[i]} << (8 * i);
  EXPECT_EQ(std::bit_cast<double>(bits), 10 * kPointsPerMm);
  EXPECT_EQ(out[8], 0xEE);

  // Has the same keyword and limits as the first key, because equality compares those too; just
  // the value differs until the bytes are copied over.
  std::unique_ptr<CKeyRangeSetting> other = Make(margin, SoupSlotID(), 0, 100, 50);
  EXPECT_EQ(other->SetBinary(nullptr, out, 8), 8u);
  EXPECT_TRUE(*other == *key);
}

// The value text is the number in the key's unit: an integer without decimal point, or
// six decimals when it has a fraction.
TEST_F(RangeKeyTest, ValueTexts) {
  struct Case {
    SoupSlotID key;
    const char16_t* text;
    double points;
    const char16_t* shown;
  };
  // Decimals depend on whether the number has a fraction, not on whether the six digits can show
  // it: 0.0000001 becomes "0.000000". The 25.4 mm entry is one inch, hence 72 points.
  const Case cases[] = {
      {margin, u"10", 10 * kPointsPerMm, u"10"},
      {margin, u"12.5", 12.5 * kPointsPerMm, u"12.500000"},
      {margin, u"0.1", 0.1 * kPointsPerMm, u"0.100000"},
      {margin, u"25.4", 72, u"25.400000"},
      {gap, u"100", 100, u"100"},
      {gap, u"-3", -3, u"-3"},
      {gap, u"0.0000001", 0.0000001, u"0.000000"},
      {scale, u"100", 100, u"100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Ascii(c.text));
    // These limits are wide enough that no case is clamped.
    std::unique_ptr<CKeyRangeSetting> key = Make(c.key, SoupSlotID(), -1000, 1000, 0);
    ASSERT_TRUE(key->SetText(&cfg.pool, nullptr, nullptr, c.text));
    EXPECT_DOUBLE_EQ(key->value(), c.points);
    EXPECT_EQ(key->ValueText(), c.shown);
    EXPECT_EQ(ValueOf(TextPair(*key, &cfg.pool)), c.shown);
  }
  // A millimetre key stores 10 mm as this many points, and shows it as 10 again.
  std::unique_ptr<CKeyRangeSetting> key = Make(margin, SoupSlotID(), 0, 100, 0);
  ASSERT_TRUE(key->SetText(&cfg.pool, nullptr, nullptr, u"10"));
  EXPECT_DOUBLE_EQ(key->value(), 28.34645669291339);
}

TEST_F(RangeKeyTest, TextPairWithShortAndLongBuffers) {
  std::unique_ptr<CKeyRangeSetting> key = Make(gap, SoupSlotID(), 0, 100, 42);
  // The literal is split after the first NUL because "\042" in one piece would be read as a single
  // octal escape. Keyword and NUL take 7 units, the two digits and two closing NULs take 4,
  // together 11.
  const std::u16string expected(u"*QDGap\0" u"42\0\0", 11);
  EXPECT_EQ(key->GetText(&cfg.pool, nullptr, 0), 11u);
  EXPECT_EQ(key->GetText(nullptr, nullptr, 0), 0u);

  std::u16string out(16, u'#');
  EXPECT_EQ(key->GetText(&cfg.pool, out.data(), 10), 11u);  // one short: nothing written
  EXPECT_EQ(out, std::u16string(16, u'#'));
  EXPECT_EQ(key->GetText(&cfg.pool, out.data(), 16), 11u);
  EXPECT_EQ(out.substr(0, 11), expected);
  // The rest of a larger buffer is not padded or cleared.
  EXPECT_EQ(out.substr(11), std::u16string(5, u'#'));

  // Without a keyword there is no pair to write, so even the size query gives 0.
  std::unique_ptr<CKeyRangeSetting> nameless = Make(SoupSlotID(), SoupSlotID(), 0, 1, 0);
  EXPECT_EQ(nameless->GetText(&cfg.pool, nullptr, 0), 0u);
}

// Values are compared to a thousandth of a point; limits, unit and flag exactly.
TEST_F(RangeKeyTest, EqualityRounding) {
  struct Case {
    const char* what;
    double value, minimum, maximum;
    bool unbounded;
    bool equal;
  };
  // The value behaves as if rounded to thousandths: 10.0004 and 9.9996 both count as 10.000, while
  // 10.0006 counts as 10.001. The limits get no such tolerance, so a billionth already separates
  // two keys.
  const Case cases[] = {
      {"same", 10, 0, 100, false, true},
      {"value + 0.0004", 10.0004, 0, 100, false, true},
      {"value - 0.0004", 9.9996, 0, 100, false, true},
      {"value + 0.0006", 10.0006, 0, 100, false, false},
      {"value + 0.001", 10.001, 0, 100, false, false},
      {"minimum + 1e-9", 10, 1e-9, 100, false, false},
      {"maximum - 1e-9", 10, 0, 100 - 1e-9, false, false},
      {"unbounded", 10, 0, 100, true, false},
  };
  const CKeyRangeSetting base(gap, SoupSlotID(), keys::kUnitPoints, 10, 0, 100);
  for (const Case& c : cases) {
    CKeyRangeSetting other(gap, SoupSlotID(), keys::kUnitPoints, c.value, c.minimum, c.maximum);
    other.SetUnbounded(c.unbounded);
    EXPECT_EQ(base.IsEqual(&other), c.equal) << c.what;
    EXPECT_EQ(base == other, c.equal) << c.what;
    EXPECT_EQ(base != other, !c.equal) << c.what;
    // The static type of the right-hand side must not change the outcome.
    const model::CKeySetting& as_root = other;
    EXPECT_EQ(base == as_root, c.equal) << c.what;
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const CKeyRangeSetting unknown(gap, SoupSlotID(), keys::kUnitPoints, nan, nan, 100);
  // NaN is unequal to itself in C++, so a plain comparison of the numbers would make this key
  // differ from its own clone.
  EXPECT_TRUE(unknown.IsEqual(unknown.Clone().get()));
  EXPECT_FALSE(unknown.IsEqual(&base));
  // The numbers are the same as in base; the unit alone makes the keys unequal.
  const CKeyRangeSetting inches(gap, SoupSlotID(), keys::kUnitInches, 10, 0, 100);
  EXPECT_FALSE(base.IsEqual(&inches));
  const CKeyRangeSetting other_key(margin, SoupSlotID(), keys::kUnitPoints, 10, 0, 100);
  EXPECT_FALSE(base.IsEqual(&other_key));
  // The same data held by another class is a different key, and this must hold from both sides.
  const CKeyScaleRange scale_class(base);
  EXPECT_FALSE(base.IsEqual(&scale_class));
  EXPECT_FALSE(scale_class.IsEqual(&base));
  EXPECT_FALSE(base.IsEqual(nullptr));

  std::unique_ptr<model::CKeySetting> clone = base.Clone();
  // Stops the test before *clone is used if the clone is null or of an unrelated class.
  ASSERT_NE(dynamic_cast<CKeyRangeSetting*>(clone.get()), nullptr);
  EXPECT_TRUE(base == *clone);
  // typeid on a polymorphic object reports its dynamic type, which shows that Clone keeps the
  // scale class and does not fall back to the plain range key.
  EXPECT_EQ(typeid(*CKeyScaleRange(base).Clone()), typeid(CKeyScaleRange));
}

TEST_F(RangeKeyTest, FeatureBlocks) {
  const SoupSlotID templ = cfg.pool.Intern(u"<</Gap <*QDGap>>> setpagedevice");
  // The placeholder is the keyword in angle brackets, and nothing else is replaced: "<</Gap
  // <*QDGap>>>" turns into "<</Gap 12.500000>>", with the outer brackets intact.
  std::unique_ptr<CKeyRangeSetting> key = Make(gap, templ, 0, 100, 12.5);
  const std::string block =
      "%%BeginFeature: *QDGap 12.500000\r\n"
      "  <</Gap 12.500000>> setpagedevice\r\n"
      "%%EndFeature\r\n";
  EXPECT_EQ(FeatureA(*key), block);
  EXPECT_EQ(ProduceW([&](char16_t* out, uint32_t n) { return key->GetFeatureW(&cfg, out, n); }),
            std::u16string(block.begin(), block.end()));
  // The invocation is the raw template with its placeholder; the number is put in when a block is
  // written.
  EXPECT_EQ(std::u16string(key->GetInvocation(&cfg)), u"<</Gap <*QDGap>>> setpagedevice");

  // No template: an empty code, so the block says "%%EmptyOption".
  std::unique_ptr<CKeyRangeSetting> bare = Make(gap, SoupSlotID(), 0, 100, 3);
  EXPECT_EQ(bare->GetInvocation(&cfg), nullptr);
  EXPECT_EQ(FeatureA(*bare), "%%BeginFeature: *QDGap 3\r\n  %%EmptyOption\r\n%%EndFeature\r\n");
  // A template without the placeholder is the code as it stands.
  std::unique_ptr<CKeyRangeSetting> fixed = Make(gap, cfg.pool.Intern(u"fixed"), 0, 100, 3);
  EXPECT_EQ(FeatureA(*fixed), "%%BeginFeature: *QDGap 3\r\n  fixed\r\n%%EndFeature\r\n");

  // Turns the pool off for the rest of the test, so the checks that expect a block have to come
  // before it.
  cfg.has_pool = false;
  EXPECT_EQ(key->GetFeatureA(&cfg, nullptr, 0), 0u);
  EXPECT_EQ(key->GetFeatureA(nullptr, nullptr, 0), 0u);
}

// A key flagged "NoMin" writes nothing while its value is at or below its minimum.
TEST_F(RangeKeyTest, NoMinSuppressesTheMinimum) {
  struct Case {
    const char* what;
    bool flagged;
    double value;
    bool unbounded;
    bool written;
  };
  const Case cases[] = {
      {"flagged, at the minimum", true, 5, false, false},
      {"flagged, below the minimum", true, 4, false, false},
      {"flagged, above the minimum", true, 5.5, false, true},
      {"not flagged, at the minimum", false, 5, false, true},
      {"flagged, unbounded at 0", true, 0, true, false},
      {"flagged, unbounded above 0", true, 0.001, true, true},
  };
  for (const Case& c : cases) {
    // Each case gets its own configuration, because a NoMin flag set for one case would otherwise
    // still apply to the unflagged one.
    KeyedCfg fresh;
    const SoupSlotID key_slot = fresh.pool.Intern(u"*QDGap");
    if (c.flagged) fresh.SetPPXFlags(key_slot, u"NoMin");
    // The constructor keeps a 4 below the minimum of 5, which SetText on a bounded key would have
    // raised to 5.
    CKeyRangeSetting key(key_slot, SoupSlotID(), keys::kUnitPoints, c.value, 5, 100);
    // An unbounded key is measured against 0 instead of its minimum, which is why 0.001 is written
    // although the minimum is 5.
    key.SetUnbounded(c.unbounded);
    EXPECT_EQ(key.GetFeatureA(&fresh, nullptr, 0) != 0, c.written) << c.what;
    EXPECT_EQ(key.GetFeatureW(&fresh, nullptr, 0) != 0, c.written) << c.what;
  }
}

// The scale key names the percentage in the block and puts the fraction into its code.
TEST_F(RangeKeyTest, ScaleCarriesTheFraction) {
  const SoupSlotID templ = cfg.pool.Intern(u"<*QDScale> dup scale");
  const Bytes bytes = RangeRecord(scale.value(), templ.value(), 25, 400, 100);
  std::unique_ptr<CKeyScaleRange> key = CKeyScaleRange::FromRecord(&cfg.pool, View(bytes));
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(FeatureA(*key),
            "%%BeginFeature: *QDScale 100\r\n  1.00 dup scale\r\n%%EndFeature\r\n");
  ASSERT_TRUE(key->SetText(&cfg.pool, nullptr, nullptr, u"75"));
  // 75 / 100 is written with two decimals. Further down 33.3 becomes 0.333 and is cut to 0.33 in
  // the code, while the comment line still names 33.300000.
  EXPECT_EQ(key->FractionText(), u"0.75");
  EXPECT_EQ(ProduceW([&](char16_t* out, uint32_t n) { return key->GetFeatureW(&cfg, out, n); }),
            u"%%BeginFeature: *QDScale 75\r\n  0.75 dup scale\r\n%%EndFeature\r\n");
  ASSERT_TRUE(key->SetText(&cfg.pool, nullptr, nullptr, u"33.3"));
  EXPECT_EQ(FeatureA(*key),
            "%%BeginFeature: *QDScale 33.300000\r\n  0.33 dup scale\r\n%%EndFeature\r\n");

  // A scale key in another unit writes the unit's decimals + 2.
  const CKeyScaleRange inches(CKeyRangeSetting(scale, templ, keys::kUnitInches, 72 * 150, 0, 1e6));
  EXPECT_EQ(inches.FractionText(), u"1.50000");

  // Without a template there is nothing to carry the fraction.
  const Bytes bare = RangeRecord(scale.value(), -1, 25, 400, 100);
  // Differs from the plain range key, which writes a block with "%%EmptyOption" when it has no
  // template.
  EXPECT_EQ(CKeyScaleRange::FromRecord(&cfg.pool, View(bare))->GetFeatureA(&cfg, nullptr, 0), 0u);

  // Code that outgrows the pair's length plus the template's length gives nothing.
  const SoupSlotID triple = cfg.pool.Intern(u"<*QDScale><*QDScale><*QDScale>");
  // 1e20 percent is the fraction 1e18, 22 characters with its ".00", and three of them need 66.
  // The pair has 8 + 1 + 21 + 2 = 32 units and the template 30, which allows just 62.
  CKeyScaleRange huge(CKeyRangeSetting(scale, triple, keys::kUnitNone, 1e20, 0, 1e30));
  EXPECT_EQ(huge.GetFeatureA(&cfg, nullptr, 0), 0u);
  // The same number fits when used once: 22 characters plus " dup scale" are 32, and the limit is
  // 32 + 20 = 52.
  CKeyScaleRange single(CKeyRangeSetting(scale, templ, keys::kUnitNone, 1e20, 0, 1e30));
  EXPECT_NE(single.GetFeatureA(&cfg, nullptr, 0), 0u);
}

// The copies key writes a fixed comment with the count of "*num copies", into buffers of
// at least 81 units only.
TEST_F(RangeKeyTest, CopiesComment) {
  const Bytes bytes = RangeRecord(copies.value(), -1, 1, 999, 1);
  std::unique_ptr<CKeyCopiesRange> key = CKeyCopiesRange::FromRecord(&cfg.pool, View(bytes));
  ASSERT_NE(key, nullptr);
  char out[100];
  std::memset(out, '#', sizeof out);
  // The size query answers a fixed 81, whatever the count is and even before a "*num copies"
  // setting exists.
  EXPECT_EQ(key->GetFeatureA(&cfg, nullptr, 0), 81u);
  EXPECT_EQ(key->GetFeatureA(&cfg, out, 81), 0u);  // no "*num copies" setting
  EXPECT_EQ(out[0], '#');

  struct Case {
    double copies;
    const char* count;
  };
  // The count is cut toward zero and capped at the largest 32-bit integer: 3.9 gives 3, -2.5 gives
  // -2 and 1e12 gives 2147483647.
  const Case cases[] = {{3, "3"}, {3.9, "3"}, {-2.5, "-2"}, {1e12, "2147483647"}};
  for (const Case& c : cases) {
    // Assigning to the same slot replaces the setting of the previous case and destroys it.
    cfg.keys[num_copies] = std::make_unique<CKeyRangeSetting>(num_copies, SoupSlotID(),
                                                             keys::kUnitNone, c.copies, 0, 1e12);
    const std::string expected = std::string("%%BeginNonPPDFeature: NumCopies ") + c.count +
                                 "\r\n%%EndNonPPDFeature\r\n";
    std::memset(out, '#', sizeof out);
    // The limit does not depend on the real length: the longest text here has 64 characters and a
    // NUL, yet 80 units are refused.
    EXPECT_EQ(key->GetFeatureA(&cfg, out, 80), 0u);
    EXPECT_EQ(out[0], '#');
    // A successful call returns the units used, including the NUL, and not the 81 of the query: 56
    // for the count 3.
    EXPECT_EQ(key->GetFeatureA(&cfg, out, 81), expected.size() + 1);
    EXPECT_EQ(std::string(out), expected);
    char16_t wide[81];
    EXPECT_EQ(key->GetFeatureW(&cfg, wide, 81), expected.size() + 1);
    EXPECT_EQ(std::u16string(wide), std::u16string(expected.begin(), expected.end()));
  }

  // The key's own value does not count, and "*num copies" must be a range key.
  ASSERT_TRUE(key->SetText(&cfg.pool, nullptr, nullptr, u"7"));
  cfg.keys[num_copies] = std::make_unique<keys::CKeyNoteSetting>(num_copies, u"7", SoupSlotID(),
                                                                SoupSlotID(), 8);
  EXPECT_EQ(key->GetFeatureA(&cfg, out, sizeof out), 0u);
  // Without a pool even the size query, which gave 81 above, gives 0.
  cfg.has_pool = false;
  EXPECT_EQ(key->GetFeatureA(&cfg, nullptr, 0), 0u);
}

}  // namespace
