// CKeyCopiesRange: the setting of "*QD_NUMCOPIES". Its feature code is a fixed copies
// comment whose count comes from the configuration's current setting of "*num copies",
// not from this key's own value.
#pragma once

#include <memory>

#include "keys/key_range_setting.h"

namespace keys {

class CKeyCopiesRange : public CKeyRangeSetting {
 public:
  // The size every buffer for the copies comment must have, whatever the count.
  static constexpr uint32_t kFeatureSize = 81;

  // Made from the content of a plain range setting of the key.
  explicit CKeyCopiesRange(const CKeyRangeSetting& plain) : CKeyRangeSetting(plain) {}
  ~CKeyCopiesRange() override = default;

  // The setting of a range record (types 1 and 2); null for any other record.
  static std::unique_ptr<CKeyCopiesRange> FromRecord(model::CBaseSoup* pool,
                                                     const PPDParser::KeyRecord& record);
  // FromRecord for the key factory.
  static std::unique_ptr<CKeyBaseSetting> Create(model::CBaseSoup* pool,
                                                 const PPDParser::KeyRecord& record) {
    return FromRecord(pool, record);
  }

  std::unique_ptr<model::CKeySetting> Clone() const override;
  // "%%BeginNonPPDFeature: NumCopies <n>" and "%%EndNonPPDFeature", each ending in CR LF,
  // n being the "*num copies" value in this key's unit, truncated toward zero. With out
  // null: 81 when the configuration has a pool, else 0. Nothing is written into a buffer
  // below 81, and nothing comes when "*num copies" has no range setting.
  uint32_t GetFeatureW(model::CfgView* cfg, char16_t* out, uint32_t count) const override;
  uint32_t GetFeatureA(model::CfgView* cfg, char* out, uint32_t size) const override;

 private:
  template <typename Char>
  uint32_t Feature(model::CfgView* cfg, Char* out, uint32_t size) const;
};

}  // namespace keys
