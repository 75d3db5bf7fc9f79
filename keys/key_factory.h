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

#include <memory>

#include "keys/key_base_setting.h"

namespace model {
class CBaseSoup;
}

namespace keys {

// The new setting, owned by the caller, or null: for a null pool or record, a record
// type that its class does not take, a class that is not available, or no memory. The
// keywords of the special keys are interned in the pool on first use.
std::unique_ptr<CKeyBaseSetting> CreateKeySetting(model::CBaseSoup* pool,
                                                  const PPDParser::KeyRecord* record);

// What each class offers the factory: makes its setting from a record, or null when the
// record's type is not one it takes (each class checks again).
using KeySettingMaker = std::unique_ptr<CKeyBaseSetting> (*)(model::CBaseSoup* pool,
                                                             const PPDParser::KeyRecord& record);

}  // namespace keys
