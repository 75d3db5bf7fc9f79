/*
 * Checks an option key setting from the raw record it is built from to the feature text it yields.
 * Record bytes are read through View; CreateKeySetting turns a record into a CKeyOptSetting, while
 * LoadOptions and LoadSlotList extract its options and value ids. The later tests work without
 * records: SetUp interns strings in a pool and lists options for a key in a forest, and the
 * settings hold slots that are resolved against those two. The last group asks COptionUtil about
 * the same pool and forest.
 */
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "keys/key_factory.h"
#include "keys/key_opt_setting.h"
#include "keys/option_util.h"
#include "platform/codepage.h"
#include "tests/keys/key_fixtures.h"

namespace {

using keys::CKeyBaseSetting;
using keys::CKeyOptSetting;
using keys::COptionUtil;
using keys::CreateKeySetting;
using keys_test::Bytes;
using keys_test::OptionRecord;
using keys_test::PlainRecord;
using keys_test::TestCfg;
using keys_test::View;
using model::COptData;
using model::SoupSlotID;
using Pool = model::CStrSoupTmplt<model::LessSensitive>;

// Shortens the many slot literals; S(-1) is the "no slot" value that the tests expect wherever a
// key has no option.
SoupSlotID S(int n) { return SoupSlotID(n); }

// ---- The factory ----

TEST(KeyFactoryTest, OrdinaryOptionRecordGivesAnOptionKey) {
  Pool pool;
  const SoupSlotID key = pool.Intern(u"*Duplex");
  const SoupSlotID none = pool.Intern(u"None");
  const Bytes bytes = OptionRecord(key.value(), none.value(), {{none.value(), -1, -1, -1}});
  const PPDParser::KeyRecord record = View(bytes);
  std::unique_ptr<CKeyBaseSetting> setting = CreateKeySetting(&pool, &record);
  // The cast checks the concrete class as well as creation, since a null setting also casts to
  // null.
  ASSERT_NE(dynamic_cast<CKeyOptSetting*>(setting.get()), nullptr);
  EXPECT_EQ(setting->GetKeySlot(), key);
  EXPECT_EQ(setting->GetOptionSlot(), none);

  // A default of -1 and an empty slot list are still an ordinary record: a setting is made, and it
  // simply has no option chosen.
  const Bytes no_default = OptionRecord(key.value(), -1, {});
  const PPDParser::KeyRecord bare = View(no_default);
  setting = CreateKeySetting(&pool, &bare);
  ASSERT_NE(setting, nullptr);
  EXPECT_EQ(setting->GetOptionSlot(), S(-1));
}

// Records that yield no setting at all.
TEST(KeyFactoryTest, RefusedRecords) {
  Pool pool;
  const int plain = pool.Intern(u"*InputSlot").value();
  const int scale = pool.GetWellKnownSlot(5004, 1).value();  // "*QDScale"
  const int user = pool.GetWellKnownSlot(5085, 1).value();   // "*QDUserAuthName"
  struct Case {
    const char* what;
    Bytes bytes;
  };
  const Case cases[] = {
      {"special range key with a note record", PlainRecord(3, scale, 10)},
      {"special range key with an option record: no fall-back", OptionRecord(scale, -1, {})},
      {"special note key with an option record", OptionRecord(user, -1, {})},
      {"constraint type", PlainRecord(6, plain, 0)},
      {"type 7", PlainRecord(7, plain, 0)},
      {"type 0xFFFF", PlainRecord(0xFFFF, plain, 0)},
      {"option record whose slots run past its size",
       [&] {
         // Byte 12 carries the slot count. Raising it from 1 to 2 while the bytes still hold one
         // slot must make the factory refuse the record, not read past its end.
         Bytes b = OptionRecord(plain, -1, {{1, 2, 3, 4}});
         b[12] = 2;  // two slots claimed, one present
         return b;
       }()},
  };
  for (const Case& c : cases) {
    const PPDParser::KeyRecord record = View(c.bytes);
    EXPECT_EQ(CreateKeySetting(&pool, &record), nullptr) << c.what;
  }
  // This record is acceptable by itself, so each null answer below can come only from the null
  // argument.
  const Bytes ok = OptionRecord(plain, -1, {});
  const PPDParser::KeyRecord record = View(ok);
  EXPECT_EQ(CreateKeySetting(nullptr, &record), nullptr);
  EXPECT_EQ(CreateKeySetting(&pool, nullptr), nullptr);
}

TEST(KeyFactoryTest, InternsTheSpecialKeywords) {
  Pool pool;
  // The record's own key is a plain one, so the keywords checked below do not come from the
  // record; creating any such setting has to bring them into the pool.
  const Bytes bytes = OptionRecord(pool.Intern(u"*Duplex").value(), -1, {});
  const PPDParser::KeyRecord record = View(bytes);
  ASSERT_NE(CreateKeySetting(&pool, &record), nullptr);
  for (int id : {5021, 5022, 5023, 5024, 5025, 5004, 5066, 5008, 5084, 5085}) {
    EXPECT_TRUE(pool.GetWellKnownSlot(id, 0).valid()) << id;
  }
  EXPECT_NE(pool.Find(u"*~QDColorRendDict").value(), -1);
}

// ---- Option records ----

class LoadOptionsTest : public ::testing::Test {
 protected:
  // The options of one record, as (id, translation, value, flagText).
  std::vector<std::vector<int>> Load(const Bytes& bytes, bool expect = true) {
    // Loads through a temporary setting whose key slot is the record's name id, because the
    // prototypes inside the loaded options are expected to carry that key. The record's third id
    // is passed on as the extra default slot.
    const PPDParser::KeyRecord record = View(bytes);
    const CKeyOptSetting temp(S(record.nameId()), S(-1));
    std::vector<COptData> out;
    // EXPECT and not ASSERT, since ASSERT macros return without a value and cannot be used in a
    // function that returns rows. For a refused record the rows come back empty, which callers
    // check separately.
    EXPECT_EQ(temp.LoadOptions(&record, &out, record.thirdId()), expect);
    std::vector<std::vector<int>> rows;
    for (const COptData& o : out) {
      EXPECT_NE(dynamic_cast<const CKeyOptSetting*>(o.setting()), nullptr);
      EXPECT_EQ(o.setting()->GetKeySlot(), S(record.nameId()));
      rows.push_back({o.id().value(), o.translation.value(), o.value.value(),
                      o.flagText().value()});
    }
    return rows;
  }
};

// Slot 10 occurs twice. The first entry (11, 12, 12) stays, the later one (31, 32, 32) is dropped,
// and the order of first appearance is kept.
TEST_F(LoadOptionsTest, DuplicateSlotKeepsTheFirstEntry) {
  EXPECT_EQ(Load(OptionRecord(1, 10, {{10, 11, 12, 12}, {20, 21, 22, 22}, {10, 31, 32, 32}})),
            (std::vector<std::vector<int>>{{10, 11, 12, 12}, {20, 21, 22, 22}}));
}

TEST_F(LoadOptionsTest, MissingSlotsTakeTheirDefaults) {
  // Flag text falls back to the value slot even when that is -1 itself: entry 40 has no value, so
  // both columns remain -1, whereas entry 20 gets 22 in both.
  EXPECT_EQ(Load(OptionRecord(1, -1,
                              {{10, -1, 12, 13},    // no translation: the option's own slot
                               {20, 21, 22, -1},    // no flag text: the value slot
                               {-1, 31, 32, 33},    // no option: skipped
                               {40, -1, -1, -1}})),  // the extra default slot
            (std::vector<std::vector<int>>{{10, 10, 12, 13}, {20, 21, 22, 22}, {40, 40, -1, -1}}));
}

// The records carry their option's id without a prototype; the prototype made on first
// use is the setting an eager record would have held, kept until the record changes, and
// copies taken before or after it was made hold equal prototypes of their own.
TEST_F(LoadOptionsTest, PrototypesAreMadeOnDemandAndSurviveCopies) {
  const Bytes bytes = OptionRecord(7, 20, {{10, 11, 12, 12}, {20, -1, 22, -1}, {30, 31, -1, 33}});
  const PPDParser::KeyRecord record = View(bytes);
  std::vector<COptData> out;
  ASSERT_TRUE(CKeyOptSetting(S(7), S(-1)).LoadOptions(&record, &out, -1));
  ASSERT_EQ(out.size(), 3u);
  // These copies have no prototype to duplicate, so each must later build its own from the id it
  // carries; `late` below covers a copy taken once the prototype exists.
  const std::vector<COptData> early = out;  // copied before any prototype was made
  for (size_t i = 0; i < out.size(); ++i) {
    COptData& option = out[i];
    // The record lists options 10, 20 and 30, so index 0 maps to 10, 1 to 20 and 2 to 30.
    const SoupSlotID id = S(10 * static_cast<int>(i + 1));
    EXPECT_EQ(option.id(), id);
    EXPECT_TRUE(option.IsOption(id));
    const CKeyOptSetting eager(S(7), id);
    // Borrowed pointer: the option keeps ownership, and the second call below has to return the
    // same address.
    model::CKeySetting* prototype = option.setting();
    ASSERT_NE(prototype, nullptr);
    EXPECT_TRUE(eager.IsEqual(prototype)) << i;
    EXPECT_EQ(option.setting(), prototype) << "made once, then kept";

    const COptData late(option);
    for (const COptData* copy : {&early[i], &late}) {
      EXPECT_EQ(copy->id(), id);
      ASSERT_NE(copy->setting(), nullptr);
      // Different addresses with equal contents show that a copy owns its prototype and shares
      // none with its source.
      EXPECT_NE(copy->setting(), prototype);
      EXPECT_TRUE(eager.IsEqual(copy->setting())) << i;
    }
  }
  // A prototype set from outside replaces the made one, and with it the id.
  out[0].reset(std::make_unique<CKeyOptSetting>(S(7), S(40)));
  // The id now follows the new prototype, although the record entry was for option 10.
  EXPECT_EQ(out[0].id(), S(40));
  out[1].reset(nullptr);
  // An explicit null is remembered. Were it treated as "not made yet", this call would build a
  // prototype for option 20 again.
  EXPECT_EQ(out[1].setting(), nullptr);
  EXPECT_EQ(out[1].id(), S(-1));
}

TEST_F(LoadOptionsTest, RefusesOtherTypesAndRecordsThatDoNotFit) {
  // Type 3 is a note record; a setting for option keys refuses it and adds no options.
  EXPECT_TRUE(Load(PlainRecord(3, 1, 10), false).empty());
  Bytes overlong = OptionRecord(1, -1, {{10, 11, 12, 12}}, {5});
  // Byte 14 carries the count of value ids that follow the slots, so a wrong claim there refuses
  // the whole record, even though its one slot is intact.
  overlong[14] = 3;  // three value ids claimed, one present
  EXPECT_TRUE(Load(overlong, false).empty());
  const CKeyOptSetting temp(S(1), S(-1));
  std::vector<COptData> out;
  EXPECT_FALSE(temp.LoadOptions(nullptr, &out, -1));
  // An option record with no slots is a success with an empty result, which callers can tell from
  // a refusal only by the return value.
  EXPECT_TRUE(Load(OptionRecord(1, -1, {})).empty());
}

TEST(LoadSlotListTest, ReadsTheValueIdsAfterTheSlots) {
  const CKeyOptSetting temp(S(1), S(-1));
  // The 99 already in the vector must survive: ids are appended, and clearing the output is left
  // to the caller. An id of -1 is copied as it stands, unlike a -1 option slot, which LoadOptions
  // skips.
  std::vector<int32_t> out{99};
  const Bytes bytes = OptionRecord(1, -1, {{10, 11, 12, 12}, {20, 21, 22, 22}}, {7, -1, 300});
  const PPDParser::KeyRecord record = View(bytes);
  EXPECT_TRUE(temp.LoadSlotList(&record, &out, -1));
  EXPECT_EQ(out, (std::vector<int32_t>{99, 7, -1, 300}));

  const Bytes empty = OptionRecord(1, -1, {{10, 11, 12, 12}});
  const PPDParser::KeyRecord none = View(empty);
  out.clear();
  // Having no value ids is not an error; only a null record or one of another type gives false.
  EXPECT_TRUE(temp.LoadSlotList(&none, &out, -1));
  EXPECT_TRUE(out.empty());
  const Bytes note = PlainRecord(3, 1, 10);
  const PPDParser::KeyRecord other = View(note);
  EXPECT_FALSE(temp.LoadSlotList(&other, &out, -1));
  EXPECT_FALSE(temp.LoadSlotList(nullptr, &out, -1));
}

// ---- The common defaults, on an option key ----

class OptionKeyTest : public ::testing::Test {
 protected:
  // Lists two options under one key. Each COptData takes the prototype, the translation, the value
  // and the flag text, and here the value and flag text share one slot. The value is the code that
  // GetInvocation and GetOptionValue return.
  void SetUp() override {
    key = cfg.pool.Intern(u"*Duplex");
    none = cfg.pool.Intern(u"None");
    tumble = cfg.pool.Intern(u"DuplexTumble");
    const SoupSlotID none_code = cfg.pool.Intern(u"<</Duplex false>> setpagedevice");
    const SoupSlotID tumble_code = cfg.pool.Intern(u"");
    cfg.forest.AddOptions(key, {COptData(std::make_unique<CKeyOptSetting>(key, none), none,
                                         none_code, none_code),
                                COptData(std::make_unique<CKeyOptSetting>(key, tumble), tumble,
                                         tumble_code, tumble_code)});
  }

  // GoogleTest builds a new fixture for every test, so a test may add options, change code_page or
  // clear has_pool without affecting the others.
  TestCfg cfg;
  SoupSlotID key, none, tumble;
};

TEST_F(OptionKeyTest, TextPairWithShortBuffers) {
  const CKeyOptSetting chosen(key, none);
  // The length is given because the text has NULs inside: 7 characters and a NUL for the keyword,
  // then 4 and two NULs for the option, 14 in all.
  const std::u16string pair(u"*Duplex\0None\0\0", 14);
  struct Case {
    uint32_t count;
    bool written;
  };
  // Writing is all or nothing. With room for 13 the buffer stays untouched, with 20 just 14
  // characters are written, and the needed length is returned in every case, so callers must
  // compare it with their count.
  for (const Case c : {Case{0, false}, Case{13, false}, Case{14, true}, Case{20, true}}) {
    std::u16string out(20, u'#');
    EXPECT_EQ(chosen.GetText(&cfg.pool, out.data(), c.count), 14u) << c.count;
    EXPECT_EQ(out.substr(0, 14), c.written ? pair : std::u16string(14, u'#')) << c.count;
    EXPECT_EQ(out[14], u'#');
  }
  EXPECT_EQ(chosen.GetText(&cfg.pool, nullptr, 0), 14u);

  // No option: the keyword and three NULs.
  const CKeyOptSetting unset(key, S(-1));
  // Keyword, its NUL, an empty option and the two closing NULs: 7 + 3 = 10.
  std::u16string out(10, u'#');
  EXPECT_EQ(unset.GetText(&cfg.pool, out.data(), 10), 10u);
  EXPECT_EQ(out, std::u16string(u"*Duplex\0\0\0", 10));

  // A result of 0 means there is no text pair at all, either for want of a pool or because the
  // pool has no string for key slot 999.
  EXPECT_EQ(chosen.GetText(nullptr, out.data(), 10), 0u);
  const CKeyOptSetting nameless(S(999), none);
  EXPECT_EQ(nameless.GetText(&cfg.pool, nullptr, 0), 0u);
}

TEST_F(OptionKeyTest, SetTextTakesOnlyListedOptions) {
  CKeyOptSetting setting(key, none);
  EXPECT_TRUE(setting.SetText(&cfg.pool, &cfg.forest, nullptr, u"DuplexTumble"));
  EXPECT_EQ(setting.GetOptionSlot(), tumble);
  EXPECT_FALSE(setting.SetText(&cfg.pool, &cfg.forest, nullptr, u"DuplexNoTumble"));
  // Option names are matched with case, so this spelling of a listed option is refused.
  EXPECT_FALSE(setting.SetText(&cfg.pool, &cfg.forest, nullptr, u"duplextumble"));
  EXPECT_FALSE(setting.SetText(nullptr, &cfg.forest, nullptr, u"None"));
  EXPECT_FALSE(setting.SetText(&cfg.pool, nullptr, nullptr, u"None"));
  EXPECT_FALSE(setting.SetText(&cfg.pool, &cfg.forest, nullptr, nullptr));
  // The refused calls above must leave the last accepted option in place.
  EXPECT_EQ(setting.GetOptionSlot(), tumble);
}

TEST_F(OptionKeyTest, BinaryFormIsTheOptionSlot) {
  // A slot with four different bytes makes the order visible: 0x01020304 is stored lowest byte
  // first, as 4, 3, 2, 1. The fifth byte of the buffer is a guard against writing too far.
  const CKeyOptSetting setting(key, S(0x01020304));
  uint8_t out[5] = {0xCC, 0xCC, 0xCC, 0xCC, 0xCC};
  EXPECT_EQ(setting.GetBinary(nullptr, nullptr, 0), 4u);
  // As with GetText, a short buffer gets the needed size as the answer and no data.
  EXPECT_EQ(setting.GetBinary(nullptr, out, 3), 4u);
  EXPECT_EQ(out[0], 0xCC);
  EXPECT_EQ(setting.GetBinary(nullptr, out, 4), 4u);
  EXPECT_EQ(Bytes(out, out + 5), (Bytes{4, 3, 2, 1, 0xCC}));

  CKeyOptSetting copy(key, none);
  // SetBinary reports the bytes it used, so 0 is a refusal and the old option stays.
  EXPECT_EQ(copy.SetBinary(nullptr, out, 3), 0u);
  EXPECT_EQ(copy.SetBinary(nullptr, nullptr, 4), 0u);
  EXPECT_EQ(copy.GetOptionSlot(), none);
  // The buffer still holds the bytes GetBinary wrote, which makes this a round trip. No forest is
  // passed, and a slot that is not listed under the key is accepted, unlike in SetText.
  EXPECT_EQ(copy.SetBinary(nullptr, out, 4), 4u);
  EXPECT_EQ(copy.GetOptionSlot(), S(0x01020304));

  const CKeyOptSetting unset(key, S(-1));
  EXPECT_EQ(unset.GetBinary(nullptr, out, 4), 4u);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

// Another class with the same slots is not equal.
class OtherSetting : public keys::CKeyBaseSetting {
 public:
  using CKeyBaseSetting::CKeyBaseSetting;
  // Rebuilds the object as OtherSetting, so a clone keeps the class that equality depends on.
  std::unique_ptr<CKeySetting> Clone() const override {
    return std::make_unique<OtherSetting>(GetKeySlot(), GetOptionSlot());
  }
  // Adds no options and reports success for any record that is not null.
  bool LoadOptions(const PPDParser::KeyRecord* record, std::vector<COptData>*,
                   int32_t) const override {
    return record != nullptr;
  }
};

TEST_F(OptionKeyTest, EqualityByClassAndSlots) {
  const CKeyOptSetting a(key, none);
  const std::unique_ptr<model::CKeySetting> clone = a.Clone();
  EXPECT_TRUE(a.IsEqual(clone.get()));
  EXPECT_TRUE(a == *clone);
  EXPECT_FALSE(a != *clone);
  const CKeyOptSetting b(key, tumble);
  EXPECT_FALSE(a.IsEqual(&b));
  EXPECT_TRUE(a != b);
  EXPECT_FALSE(a.IsEqual(nullptr));
  const OtherSetting other(key, none);
  // Compared in both directions, so that neither class accepts the other when its side makes the
  // decision.
  EXPECT_FALSE(a.IsEqual(&other));
  EXPECT_FALSE(other.IsEqual(&a));
}

TEST_F(OptionKeyTest, ToNarrowUsesTheAnsiCodePage) {
  // The expected byte for é, 0xE9, holds in code page 1252 but not in every ANSI code page, hence
  // the skip elsewhere.
  if (platform::AnsiCodePage() != 1252) GTEST_SKIP() << "needs ANSI code page 1252";
  const CKeyOptSetting setting(key, none);
  EXPECT_EQ(setting.ToNarrow(nullptr), nullptr);
  // The caller owns the returned array and must free it with delete[].
  const std::unique_ptr<char[]> ansi(setting.ToNarrow(u"caf\u00E9"));
  EXPECT_STREQ(ansi.get(), "caf\xE9");
  // A leading byte-order mark switches the output to UTF-8 and is itself kept, as EF BB BF, ahead
  // of the two bytes for é.
  const std::unique_ptr<char[]> utf8(setting.ToNarrow(u"\uFEFF\u00E9"));
  EXPECT_STREQ(utf8.get(), "\xEF\xBB\xBF\xC3\xA9");
}

TEST_F(OptionKeyTest, FeatureIsTheBareInvocation) {
  const CKeyOptSetting setting(key, none);
  const std::u16string code = u"<</Duplex false>> setpagedevice";
  // This compares addresses: the invocation is the pool's own string and not a copy, so it must
  // not be freed.
  EXPECT_EQ(setting.GetInvocation(&cfg), cfg.pool.GetString(cfg.forest.FindOption(key, none)->value));

  // The 31 characters of code and one NUL give 32.
  const auto needed = static_cast<uint32_t>(code.size() + 1);
  EXPECT_EQ(setting.GetFeatureW(&cfg, nullptr, 0), needed);
  std::u16string wide(needed, u'#');
  // Unlike GetText, a buffer that is too small gives 0; the needed size is returned only for the
  // null-buffer query.
  EXPECT_EQ(setting.GetFeatureW(&cfg, wide.data(), needed - 1), 0u);
  EXPECT_EQ(wide, std::u16string(needed, u'#'));
  EXPECT_EQ(setting.GetFeatureW(&cfg, wide.data(), needed), needed);
  EXPECT_EQ(wide, code + u'\0');

  // The narrow size equals the wide one because this text is pure ASCII, one byte per character.
  EXPECT_EQ(setting.GetFeatureA(&cfg, nullptr, 0), needed);
  std::string narrow(needed, '#');
  EXPECT_EQ(setting.GetFeatureA(&cfg, narrow.data(), needed - 1), 0u);
  EXPECT_EQ(narrow, std::string(needed, '#'));
  EXPECT_EQ(setting.GetFeatureA(&cfg, narrow.data(), needed), needed);
  EXPECT_EQ(narrow, "<</Duplex false>> setpagedevice" + std::string(1, '\0'));
}

TEST_F(OptionKeyTest, NoFeatureWithoutAnInvocation) {
  char out[64];
  struct Case {
    const char* what;
    SoupSlotID option;
  };
  // All these cases answer 0 even to the size query, so a caller cannot mistake them for a feature
  // that needs a bigger buffer.
  for (const Case& c : {Case{"empty invocation", tumble}, Case{"no option", S(-1)},
                        Case{"option not listed", cfg.pool.Intern(u"Other")}}) {
    const CKeyOptSetting setting(key, c.option);
    EXPECT_EQ(setting.GetFeatureA(&cfg, out, sizeof out), 0u) << c.what;
    EXPECT_EQ(setting.GetFeatureW(&cfg, nullptr, 0), 0u) << c.what;
  }
  const CKeyOptSetting setting(key, none);
  EXPECT_EQ(setting.GetFeatureA(nullptr, out, sizeof out), 0u);
  // The setting and forest are unchanged, but without the pool a slot cannot be turned into text.
  // This comes last because the flag stays cleared for the rest of the test.
  cfg.has_pool = false;
  EXPECT_EQ(setting.GetInvocation(&cfg), nullptr);
  EXPECT_EQ(setting.GetFeatureA(&cfg, out, sizeof out), 0u);
}

// The 8-bit feature follows the configuration's code page, or UTF-8 for text that holds
// a byte-order mark.
TEST_F(OptionKeyTest, FeatureCodePages) {
  const SoupSlotID accent = cfg.pool.Intern(u"Accent");
  const SoupSlotID marked = cfg.pool.Intern(u"Marked");
  const SoupSlotID accent_code = cfg.pool.Intern(u"(caf\u00E9) show");
  const SoupSlotID marked_code = cfg.pool.Intern(u"\uFEFF\u00E9");
  cfg.forest.AddOption(key, COptData(std::make_unique<CKeyOptSetting>(key, accent), accent,
                                     accent_code, accent_code));
  cfg.forest.AddOption(key, COptData(std::make_unique<CKeyOptSetting>(key, marked), marked,
                                     marked_code, marked_code));
  char out[32];
  // Eleven characters and a NUL make 12; in the fixture's initial code page é takes one byte.
  EXPECT_EQ(CKeyOptSetting(key, accent).GetFeatureA(&cfg, out, sizeof out), 12u);
  EXPECT_STREQ(out, "(caf\xE9) show");
  // Code page 1251 has no é, and the conversion settles for a plain e, so the length is still 12.
  cfg.code_page = 1251;
  EXPECT_EQ(CKeyOptSetting(key, accent).GetFeatureA(&cfg, out, sizeof out), 12u);
  EXPECT_STREQ(out, "(cafe) show");
  // Code page 1251 is still set, yet the mark wins: 3 bytes for the mark, 2 for é and 1 for the
  // NUL.
  EXPECT_EQ(CKeyOptSetting(key, marked).GetFeatureA(&cfg, out, sizeof out), 6u);
  EXPECT_STREQ(out, "\xEF\xBB\xBF\xC3\xA9");
}

// ---- The option query object ----

TEST_F(OptionKeyTest, OptionValues) {
  const COptionUtil util(&cfg.pool, &cfg.forest);
  EXPECT_TRUE(util.valid());
  EXPECT_EQ(std::u16string(util.GetOptionValue(key, none)), u"<</Duplex false>> setpagedevice");
  // Null covers several situations alike: an option that is interned but not listed, an unknown
  // key and, further down, a listed option whose value slot is -1.
  EXPECT_EQ(util.GetOptionValue(key, cfg.pool.Intern(u"Other")), nullptr);
  EXPECT_EQ(util.GetOptionValue(S(999), none), nullptr);
  const SoupSlotID novalue = cfg.pool.Intern(u"NoValue");
  cfg.forest.AddOption(key, COptData(std::make_unique<CKeyOptSetting>(key, novalue), novalue,
                                     S(-1), S(-1)));
  EXPECT_EQ(util.GetOptionValue(key, novalue), nullptr);
  // Lacking a forest the object can still be called; it answers null instead of failing.
  const COptionUtil invalid(&cfg.pool, nullptr);
  EXPECT_FALSE(invalid.valid());
  EXPECT_EQ(invalid.GetOptionValue(key, none), nullptr);
}

// Flag words of a key: in the flags key's statement named after the key, else in the
// key's own flag-word text.
TEST_F(OptionKeyTest, FlagsFromTheFlagsKeyThenTheKeyItself) {
  Pool& pool = cfg.pool;
  const SoupSlotID flags_key = pool.GetWellKnownSlot(5079, 1);  // "*PPXFlags"
  const SoupSlotID password = pool.GetWellKnownSlot(5084, 1);   // "*QDUserAuthPwd"
  const SoupSlotID encrypt = pool.Intern(u"Encrypt");
  const SoupSlotID utf8 = pool.Intern(u"UTF8");
  const SoupSlotID member = pool.Intern(u"Member");
  const SoupSlotID flags = pool.Intern(u"Encrypt|UTF8");
  // A statement is an option of the flags key whose id is the slot of the key it describes; its
  // value holds the flag words, separated by '|'.
  cfg.forest.AddOption(flags_key, COptData(std::make_unique<CKeyOptSetting>(flags_key, password),
                                           password, flags, flags));
  // The third slot is the key's own flag-word text, kept apart from the statement above so the
  // checks can tell which source answered.
  cfg.forest.SetKey(password, model::CKeyData(password, password, pool.Intern(u"Member")));

  const COptionUtil util(&pool, &cfg.forest);
  EXPECT_TRUE(util.HasFlag(flags_key, password, encrypt));
  EXPECT_TRUE(util.HasFlag(flags_key, password, utf8));
  // Having a statement does not hide the key's own words: Member is missing from "Encrypt|UTF8"
  // but is still found.
  EXPECT_TRUE(util.HasFlag(flags_key, password, member));  // the key's own words
  // With no flags key the statement is not consulted, so Encrypt disappears while Member remains.
  EXPECT_FALSE(util.HasFlag(S(-1), password, encrypt));    // own words only
  EXPECT_TRUE(util.HasFlag(S(-1), password, member));
  EXPECT_FALSE(util.HasFlag(flags_key, key, encrypt));     // no statement, no own words
  // An invalid key or flag slot, or a missing pool, gives false.
  EXPECT_FALSE(util.HasFlag(flags_key, S(-1), encrypt));
  EXPECT_FALSE(util.HasFlag(flags_key, password, S(-1)));
  EXPECT_FALSE(COptionUtil(nullptr, &cfg.forest).HasFlag(flags_key, password, encrypt));
}

}  // namespace
