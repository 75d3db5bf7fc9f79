// CKeyScaleRange: the setting of "*QDScale", a percentage. Its feature block names the
// percentage, while the code put into the key's template carries the scale as a fraction
// (100 gives 1.00, 75 gives 0.75).
#pragma once

#include <memory>

#include "keys/key_range_setting.h"

namespace keys {

class CKeyScaleRange : public CKeyRangeSetting {
 public:
  // Made from the content of a plain range setting of the key.
  explicit CKeyScaleRange(const CKeyRangeSetting& plain) : CKeyRangeSetting(plain) {}
  ~CKeyScaleRange() override = default;

  // The setting of a range record (types 1 and 2); null for any other record.
  static std::unique_ptr<CKeyScaleRange> FromRecord(model::CBaseSoup* pool,
                                                    const PPDParser::KeyRecord& record);
  // FromRecord for the key factory.
  static std::unique_ptr<CKeyBaseSetting> Create(model::CBaseSoup* pool,
                                                 const PPDParser::KeyRecord& record) {
    return FromRecord(pool, record);
  }

  std::unique_ptr<model::CKeySetting> Clone() const override;
  // Nothing without a template; also nothing when the code does not fit a buffer of the
  // text pair's length plus the template's length plus 1.
  uint32_t GetFeatureW(model::CfgView* cfg, char16_t* out, uint32_t count) const override;
  uint32_t GetFeatureA(model::CfgView* cfg, char* out, uint32_t size) const override;

  // The scale as a fraction: value / 100 in the key's unit, with the unit's fraction
  // decimals + 2 places.
  std::u16string FractionText() const;

 private:
  template <typename Char>
  uint32_t Feature(model::CfgView* cfg, Char* out, uint32_t size) const;
};

}  // namespace keys
