/*
 * Builds a key record for a keyword and a record type, passes it to CreateKeySetting and checks
 * which setting class comes back, if any. One table drives a single test: a special keyword must
 * lead to its own class with a fitting record type and to null with another, while an ordinary
 * keyword is sorted by type alone. A setting that is made then goes through checks of its slots,
 * option loading, cloning and equality. The keyword must be in the pool before the record is
 * built, because the record carries only its slot number.
 */
#include <memory>
#include <string>
#include <typeinfo>

#include <gtest/gtest.h>

#include "keys/key_copies_range.h"
#include "keys/key_cust_print_sz.h"
#include "keys/key_factory.h"
#include "keys/key_huewell_bidi.h"
#include "keys/key_mmedia_setting.h"
#include "keys/key_note_setting.h"
#include "keys/key_password_str.h"
#include "keys/key_range_setting.h"
#include "keys/key_scale_range.h"
#include "keys/key_soup_setting.h"
#include "keys/key_watermark_str.h"
#include "tests/keys/key_class_fixtures.h"

namespace {

using keys_test::Bytes;
using keys_test::View;
using Pool = model::CStrSoupTmplt<model::LessSensitive>;

// A record of the given type for a key: the layout of its kind, with plausible fields.
Bytes RecordOf(int type, int key) {
  // Types 1 and 2 share one 50-byte layout and differ only in the type field, so both go through
  // RangeRecord. A type not listed here, such as 0, becomes an option record without slots.
  switch (type) {
    case 1:
    case 2:
      return keys_test::RangeRecord(key, -1, 0, 10, 1, type);
    case 3:
      return keys_test::NoteRecord(key, -1, -1, -1, 16);
    case 4:
      return keys_test::StringSetRecord(key, 8);
    case 5:
      return keys_test::MixedMediaRecord(key, 2, 3);
    default:
      return keys_test::OptionRecord(key, -1, {});
  }
}

// Every class is made from the records it takes, and the special keys only from the
// record type of their class.
TEST(KeyClassFactoryTest, ClassByKeywordThenByType) {
  struct Case {
    const char16_t* keyword;
    int type;
    const std::type_info* made;  // null: no setting
  };
  const Case cases[] = {
      {u"*CustomPrintSize", 3, &typeid(keys::CKeyCustPrintSz)},
      {u"*~QDSimulation", 3, &typeid(keys::CKeyHuewellBiDi)},
      {u"*~QDRGBOverride", 3, &typeid(keys::CKeyHuewellBiDi)},
      {u"*~QDColorRendDict", 3, &typeid(keys::CKeyHuewellBiDi)},
      {u"*~QDOutProfile", 3, &typeid(keys::CKeyHuewellBiDi)},
      {u"*QDScale", 1, &typeid(keys::CKeyScaleRange)},
      {u"*QDScale", 2, &typeid(keys::CKeyScaleRange)},
      {u"*QD_NUMCOPIES", 1, &typeid(keys::CKeyCopiesRange)},
      {u"*QD_WatermarkStr", 3, &typeid(keys::CKeyWatermarkStr)},
      {u"*QDUserAuthPwd", 3, &typeid(keys::CKeyPasswordStr)},
      {u"*QDUserAuthName", 3, &typeid(keys::CKeyPasswordStr)},
      {u"*CustomPrintSize", 1, nullptr},
      {u"*~QDSimulation", 5, nullptr},
      {u"*QDScale", 3, nullptr},
      {u"*QD_NUMCOPIES", 4, nullptr},
      {u"*QDUserAuthPwd", 1, nullptr},
      {u"*QD_WatermarkStr", 0, nullptr},
      {u"*PageRegion", 1, &typeid(keys::CKeyRangeSetting)},
      {u"*PageRegion", 2, &typeid(keys::CKeyRangeSetting)},
      {u"*PageRegion", 3, &typeid(keys::CKeyNoteSetting)},
      {u"*PageRegion", 4, &typeid(keys::CKeySoupSetting)},
      {u"*PageRegion", 5, &typeid(keys::CKeyMMediaSetting)},
  };
  for (const Case& c : cases) {
    Pool pool;
    const Bytes bytes = RecordOf(c.type, pool.Intern(c.keyword).value());
    const PPDParser::KeyRecord record = View(bytes);
    std::unique_ptr<keys::CKeyBaseSetting> setting = keys::CreateKeySetting(&pool, &record);
    SCOPED_TRACE(keys_test::Ascii(c.keyword) + " type " + std::to_string(c.type));
    if (c.made == nullptr) {
      EXPECT_EQ(setting, nullptr);
      // A refused row ends here, since the checks below dereference the setting.
      continue;
    }
    ASSERT_NE(setting, nullptr);
    // typeid on the dereferenced pointer gives the dynamic type, so a class merely derived from
    // the expected one would fail too.
    EXPECT_EQ(typeid(*setting), *c.made);
    EXPECT_EQ(setting->GetKeySlot(), pool.Find(c.keyword));
    EXPECT_EQ(setting->GetOptionSlot(), model::SoupSlotID());
    EXPECT_TRUE(setting->LoadOptions(&record, nullptr, 0));
    // A null record is refused, although the same setting has just accepted its own record.
    EXPECT_FALSE(setting->LoadOptions(nullptr, nullptr, 0));
    EXPECT_EQ(setting->GetReserved(), 0);
    std::unique_ptr<model::CKeySetting> clone = setting->Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(typeid(*clone), *c.made);
    EXPECT_TRUE(*setting == *clone);
  }
}

}  // namespace
