// CKeyRangeSetting: the setting of a numeric key (key records of types 1 and 2), a number
// within limits such as a margin or a size. The value and its limits are held in points
// and shown in the key's own unit, which the key's keyword fixes at creation (KeyUnit).
// CKeyScaleRange and CKeyCopiesRange derive from it for two keys with feature code of
// their own.
//
// Invariant: SetText keeps the value within [minimum, maximum] unless the key is
// unbounded; SetBinary takes a stored value as it is.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "keys/key_base_setting.h"

namespace model {
class CBaseSoup;
}

namespace keys {

// One row of the unit table: the unit's keyword (a well-known id), its size in points and
// the decimals with which the scale key writes its fraction.
struct KeyUnit {
  int wellKnownId;
  double pointsPerUnit;
  int fractionDecimals;
};

inline constexpr int kUnitNone = 0;
inline constexpr int kUnitInches = 1;
inline constexpr int kUnitMillimetres = 2;
inline constexpr int kUnitPoints = 3;
inline constexpr int kUnitDeciPoints = 4;
inline constexpr int kUnitCentiPoints = 5;
inline constexpr int kKeyUnitCount = 6;

// The row of unit index (0 to 5); points for any other index.
const KeyUnit& GetKeyUnit(int unit);

// The unit of a key by its keyword: "*num copies" and "*QDScale" have none, "*QDBookMargin"
// and "*QDBookSpine" are in millimetres, every other key (and any key without a pool) in
// points.
int UnitOfKey(model::CBaseSoup* pool, model::SoupSlotID key_slot);

class CKeyRangeSetting : public CKeyBaseSetting {
 public:
  // value, minimum and maximum in points; the key starts bounded.
  CKeyRangeSetting(model::SoupSlotID key_slot, model::SoupSlotID template_slot, int unit,
                   double value, double minimum, double maximum);
  ~CKeyRangeSetting() override = default;

  // The setting of a range record (types 1 and 2): its minimum, maximum and default
  // (record offsets 14, 22 and 38) in the key's unit, turned into points. Null for any
  // other record.
  static std::unique_ptr<CKeyRangeSetting> FromRecord(model::CBaseSoup* pool,
                                                      const PPDParser::KeyRecord& record);
  // FromRecord for the key factory.
  static std::unique_ptr<CKeyBaseSetting> Create(model::CBaseSoup* pool,
                                                 const PPDParser::KeyRecord& record) {
    return FromRecord(pool, record);
  }

  std::unique_ptr<model::CKeySetting> Clone() const override;
  // Same class and slots, values equal to a thousandth of a point, equal limits, flag
  // and unit (a NaN equal to a NaN).
  bool IsEqual(const model::CKeySetting* other) const override;
  // 8 bytes: the value in points as a little-endian IEEE double. Always 8.
  uint32_t GetBinary(model::CBaseSoup* pool, void* out, uint32_t size) const override;
  // Takes the value from 8 bytes, unclamped; 0 for a null or shorter input, else 8.
  uint32_t SetBinary(model::CBaseSoup* pool, const void* in, uint32_t size) override;
  // The text pair with the value text (ValueText).
  uint32_t GetText(model::CBaseSoup* pool, char16_t* out, uint32_t count) const override;
  // Reads text as a number in the key's unit (decimal point ".", reading stops at the
  // first character that does not belong to the number, no number reads as 0) and clamps
  // it to the limits unless the key is unbounded. False without a pool or text.
  bool SetText(model::CBaseSoup* pool, model::OptionForest* forest, const char16_t* name,
               const char16_t* text) override;
  // The key's invocation template from the configuration's pool, or null.
  const char16_t* GetInvocation(model::CfgView* cfg) const override;
  // A feature block with the value text put into the template. Nothing for a key flagged
  // "NoMin" whose value is at or below its minimum.
  uint32_t GetFeatureW(model::CfgView* cfg, char16_t* out, uint32_t count) const override;
  uint32_t GetFeatureA(model::CfgView* cfg, char* out, uint32_t size) const override;
  bool LoadOptions(const PPDParser::KeyRecord* record, std::vector<model::COptData>* out,
                   int32_t extra) const override;

  using CKeySetting::operator==;
  using CKeySetting::operator!=;
  virtual bool operator==(const CKeyRangeSetting& other) const { return IsEqual(&other); }
  virtual bool operator!=(const CKeyRangeSetting& other) const { return !(*this == other); }

  // The value in the key's unit: "%f" (six decimals) when it has a fractional part (or is
  // not a number), else the integer without a decimal point.
  std::u16string ValueText() const;

  double value() const { return value_; }
  double minimum() const { return minimum_; }
  double maximum() const { return maximum_; }
  int unit() const { return unit_; }
  model::SoupSlotID templateSlot() const { return templateSlot_; }
  bool unbounded() const { return unbounded_; }
  // An unbounded key takes any value through SetText. Keys made from records are bounded.
  void SetUnbounded(bool unbounded) { unbounded_ = unbounded; }

 protected:
  CKeyRangeSetting(const CKeyRangeSetting&) = default;
  CKeyRangeSetting& operator=(const CKeyRangeSetting&) = default;

  double PointsPerUnit() const { return GetKeyUnit(unit_).pointsPerUnit; }

 private:
  template <typename Char>
  uint32_t Feature(model::CfgView* cfg, Char* out, uint32_t size) const;

  model::SoupSlotID templateSlot_;
  int unit_;
  bool unbounded_ = false;
  double value_;
  double minimum_;
  double maximum_;
};

}  // namespace keys
