// CKeySoupSetting: the setting of a string-set key (key records of type 4). It has no
// text form; its binary form is a whole string pool in serialized form, within the
// record's size budget (2 * budget bytes).
#pragma once

#include <cstdint>
#include <memory>

#include "keys/key_base_setting.h"
#include "model/str_soup.h"

namespace keys {

class CKeySoupSetting : public CKeyBaseSetting {
 public:
  CKeySoupSetting(model::SoupSlotID key_slot, int32_t budget);
  ~CKeySoupSetting() override = default;

  // The setting of a string-set record (type 4) with its budget (offset 10) and no
  // strings of its own. Null for any other record.
  static std::unique_ptr<CKeySoupSetting> FromRecord(model::CBaseSoup* pool,
                                                     const PPDParser::KeyRecord& record);
  // FromRecord for the key factory.
  static std::unique_ptr<CKeyBaseSetting> Create(model::CBaseSoup* pool,
                                                 const PPDParser::KeyRecord& record) {
    return FromRecord(pool, record);
  }

  // A copy with a copy of the own strings.
  std::unique_ptr<model::CKeySetting> Clone() const override;
  bool IsEqual(const model::CKeySetting* other) const override;
  // The form is 2 * budget bytes. With out null or a smaller size, its length and nothing
  // written; otherwise all size bytes of out are zeroed, pool (when given) serializes
  // itself into the form's bytes, and the form's length is returned.
  uint32_t GetBinary(model::CBaseSoup* pool, void* out, uint32_t size) const override;
  // Replaces pool's strings with those of the form when in holds it and a pool is given.
  // Returns the form's length.
  uint32_t SetBinary(model::CBaseSoup* pool, const void* in, uint32_t size) override;
  // No text form: 0 and false.
  uint32_t GetText(model::CBaseSoup* pool, char16_t* out, uint32_t count) const override;
  bool SetText(model::CBaseSoup* pool, model::OptionForest* forest, const char16_t* name,
               const char16_t* text) override;
  bool LoadOptions(const PPDParser::KeyRecord* record, std::vector<model::COptData>* out,
                   int32_t extra) const override;

  using CKeySetting::operator==;
  using CKeySetting::operator!=;
  virtual bool operator==(const CKeySoupSetting& other) const { return IsEqual(&other); }
  virtual bool operator!=(const CKeySoupSetting& other) const { return !(*this == other); }

  int32_t budget() const { return budget_; }
  const model::CStrSoupTmplt<model::LessSensitive>& ownStrings() const { return *strings_; }
  model::CStrSoupTmplt<model::LessSensitive>& ownStrings() { return *strings_; }

 private:
  uint32_t FormLength() const;

  std::unique_ptr<model::CStrSoupTmplt<model::LessSensitive>> strings_;
  int32_t budget_;
};

}  // namespace keys
