#include "keys/key_factory.h"

#include <cstdint>

#include "keys/key_copies_range.h"
#include "keys/key_cust_print_sz.h"
#include "keys/key_huewell_bidi.h"
#include "keys/key_mmedia_setting.h"
#include "keys/key_note_setting.h"
#include "keys/key_opt_setting.h"
#include "keys/key_password_str.h"
#include "keys/key_range_setting.h"
#include "keys/key_scale_range.h"
#include "keys/key_soup_setting.h"
#include "keys/key_watermark_str.h"
#include "model/base_soup.h"
#include "model/well_known_keys.h"
#include "ppd/key_list_view.h"

namespace keys {
namespace {

// The maker of each class: its static Create.
constexpr KeySettingMaker kOptSetting = &CKeyOptSetting::Create;
constexpr KeySettingMaker kRangeSetting = &CKeyRangeSetting::Create;
constexpr KeySettingMaker kScaleRange = &CKeyScaleRange::Create;
constexpr KeySettingMaker kCopiesRange = &CKeyCopiesRange::Create;
constexpr KeySettingMaker kNoteSetting = &CKeyNoteSetting::Create;
constexpr KeySettingMaker kCustPrintSz = &CKeyCustPrintSz::Create;
constexpr KeySettingMaker kHuewellBiDi = &CKeyHuewellBiDi::Create;
constexpr KeySettingMaker kPasswordStr = &CKeyPasswordStr::Create;
constexpr KeySettingMaker kWatermarkStr = &CKeyWatermarkStr::Create;
constexpr KeySettingMaker kSoupSetting = &CKeySoupSetting::Create;
constexpr KeySettingMaker kMMediaSetting = &CKeyMMediaSetting::Create;

struct SpecialKey {
  int id;  // well-known key id of the keyword
  KeySettingMaker make;
};

// Compared in this order; the first match decides, and its class alone judges the record
// type (note keys take type 3, the two range keys types 1 and 2).
constexpr SpecialKey kSpecialKeys[] = {
    {model::kWkCustomPrintSize, kCustPrintSz},
    {model::kWkSimulation, kHuewellBiDi},
    {model::kWkRGBOverride, kHuewellBiDi},
    {model::kWkColorRendDict, kHuewellBiDi},
    {model::kWkOutProfile, kHuewellBiDi},
    {model::kWkScale, kScaleRange},
    {model::kWkQDNumCopies, kCopiesRange},
    {model::kWkWatermarkStr, kWatermarkStr},
    {model::kWkUserAuthPwd, kPasswordStr},
    {model::kWkUserAuthName, kPasswordStr},
};

// The class of every other record, by key type.
constexpr KeySettingMaker kByKeyType[] = {
    kOptSetting,     // 0 option list
    kRangeSetting,   // 1 integer range
    kRangeSetting,   // 2 real range
    kNoteSetting,    // 3 free text
    kSoupSetting,    // 4 string set
    kMMediaSetting,  // 5 mixed-media table
};

}  // namespace

std::unique_ptr<CKeyBaseSetting> CreateKeySetting(model::CBaseSoup* pool,
                                                  const PPDParser::KeyRecord* record) {
  if (pool == nullptr || record == nullptr) return nullptr;
  return KeySettingFactory(pool).Create(*record);
}

std::unique_ptr<CKeyBaseSetting> KeySettingFactory::Create(const PPDParser::KeyRecord& record) {
  if (pool_ == nullptr) return nullptr;
  const model::SoupSlotID key(record.nameId());
  for (size_t i = 0; i < std::size(kSpecialKeys); ++i) {
    const model::SoupSlotID slot = SpecialSlot(i);
    if (slot.valid() && slot == key) return kSpecialKeys[i].make(pool_, record);
  }
  const uint16_t type = record.keyType();
  if (type >= std::size(kByKeyType)) return nullptr;
  return kByKeyType[type](pool_, record);
}

model::SoupSlotID KeySettingFactory::SpecialSlot(size_t index) {
  static_assert(std::tuple_size_v<decltype(specialSlots_)> == std::size(kSpecialKeys));
  model::SoupSlotID& slot = specialSlots_[index];
  if (!slot.valid()) slot = pool_->GetWellKnownSlot(kSpecialKeys[index].id, 1);
  return slot;
}

}  // namespace keys
