// CreateKeySetting: the key factory. It makes the key setting that belongs to one key
// record of a key-list block: one of ten special classes when the record's key is one of
// the ten keys below, otherwise the plain class of the record's key type.
//
//   special keys (first match wins; another record type gives no setting at all)
//     "*CustomPrintSize"                        note (3)     CKeyCustPrintSz
//     "*~QDSimulation", "*~QDRGBOverride",
//     "*~QDColorRendDict", "*~QDOutProfile"     note (3)     CKeyHuewellBiDi
//     "*QDScale"                                range (1, 2) CKeyScaleRange
//     "*QD_NUMCOPIES"                           range (1, 2) CKeyCopiesRange
//     "*QD_WatermarkStr"                        note (3)     CKeyWatermarkStr
//     "*QDUserAuthPwd", "*QDUserAuthName"       note (3)     CKeyPasswordStr
//   key types: 0 CKeyOptSetting, 1 and 2 CKeyRangeSetting, 3 CKeyNoteSetting,
//              4 CKeySoupSetting, 5 CKeyMMediaSetting; anything else gives no setting.
#pragma once

#include <array>
#include <memory>

#include "keys/key_base_setting.h"
#include "model/soup_slot_id.h"

namespace model {
class CBaseSoup;
}

namespace keys {

// The new setting, owned by the caller, or null: for a null pool or record, a key type
// with no class, a record type that its class does not take, or no memory. The keywords
// of the special keys are interned in the pool on first use.
std::unique_ptr<CKeyBaseSetting> CreateKeySetting(model::CBaseSoup* pool,
                                                  const PPDParser::KeyRecord* record);

// CreateKeySetting for the records of one pool, one after another, as for a whole block.
// It asks the pool for each special keyword's slot once (every question takes the pool's
// lock) and then remembers it; it asks at the moment, and in the order, in which
// CreateKeySetting would first ask, so the pool interns exactly what it would intern.
// The pool must outlive the factory and keep its slots meanwhile (no Clear).
class KeySettingFactory {
 public:
  explicit KeySettingFactory(model::CBaseSoup* pool) : pool_(pool) {}

  std::unique_ptr<CKeyBaseSetting> Create(const PPDParser::KeyRecord& record);

 private:
  // The slot of special key index, asked for once it is valid.
  model::SoupSlotID SpecialSlot(size_t index);

  model::CBaseSoup* pool_;
  std::array<model::SoupSlotID, 10> specialSlots_;  // invalid until known
};

// What each class offers the factory: makes its setting from a record, or null when the
// record's type is not one it takes (each class checks again).
using KeySettingMaker = std::unique_ptr<CKeyBaseSetting> (*)(model::CBaseSoup* pool,
                                                             const PPDParser::KeyRecord& record);

}  // namespace keys
