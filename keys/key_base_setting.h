// CKeyBaseSetting: the common base of every concrete key setting. It gives the family's
// default behaviour, which works on the option slot of the root (the whole state of an
// option key): the option's keyword as text value, the option slot as a 4-byte binary
// form, equality by class and slots, and no feature code. Concrete classes override what
// their kind of key needs.
//
// It also declares the two operations that read a key record of a key-list block
// (LoadOptions, LoadSlotList); records come from blocks that may have been read from a
// cache file, so they are read only through the checked record view of ppd/.
#pragma once

#include <cstdint>
#include <new>
#include <vector>

#include "model/key_data.h"
#include "model/key_setting.h"

namespace PPDParser {
class KeyRecord;
}

namespace keys {

class CKeyBaseSetting : public model::CKeySetting {
 public:
  CKeyBaseSetting(model::SoupSlotID key_slot, model::SoupSlotID option_slot)
      : CKeySetting(key_slot, option_slot) {}

  bool IsEqual(const CKeySetting* other) const override;
  // 4 bytes: the option slot (-1 when negative), little-endian; written only when out
  // holds 4 bytes. Always 4.
  uint32_t GetBinary(model::CBaseSoup* pool, void* out, uint32_t size) const override;
  // Takes the option slot from 4 bytes; 0 for a null or shorter input, else 4.
  uint32_t SetBinary(model::CBaseSoup* pool, const void* in, uint32_t size) override;
  // The text pair with the option's keyword as value.
  uint32_t GetText(model::CBaseSoup* pool, char16_t* out, uint32_t count) const override;
  // Chooses the option whose keyword is text, when the forest lists it for this key. The
  // text is interned in the pool first. name is not used.
  bool SetText(model::CBaseSoup* pool, model::OptionForest* forest, const char16_t* name,
               const char16_t* text) override;
  void Hook() override {}
  char* ToNarrow(const char16_t* text) const override;
  const char16_t* GetInvocation(model::CfgView* cfg) const override;
  uint32_t GetCommentW(model::CfgView* cfg, char16_t* out, uint32_t count) const override;
  uint32_t GetCommentA(model::CfgView* cfg, char* out, uint32_t size) const override;
  uint32_t GetFeatureW(model::CfgView* cfg, char16_t* out, uint32_t count) const override;
  uint32_t GetFeatureA(model::CfgView* cfg, char* out, uint32_t size) const override;
  int32_t GetReserved() const override { return 0; }
  uint32_t GetPageInvocation(model::CfgView* cfg, char16_t* out, uint32_t count,
                             int32_t page) const override;

  // Appends the option records of record to out (option keys only; every other class
  // answers whether record is non-null and adds nothing). extra is the record's third
  // string slot, which no class needs.
  virtual bool LoadOptions(const PPDParser::KeyRecord* record, std::vector<model::COptData>* out,
                           int32_t extra) const = 0;
  // Appends the record's trailing slot list to out (option keys only); true and nothing
  // added by default.
  virtual bool LoadSlotList(const PPDParser::KeyRecord* record, std::vector<int32_t>* out,
                            int32_t extra) const;

 protected:
  CKeyBaseSetting(const CKeyBaseSetting&) = default;
  CKeyBaseSetting& operator=(const CKeyBaseSetting&) = default;
};

// Runs body and gives its result, or `failed` when memory runs out inside it. The family
// answers null, false or 0 when it cannot allocate and lets no exception out; every
// operation that copies strings or tables into a setting runs its work through this.
template <typename Result, typename Body>
Result UnlessOutOfMemory(Result failed, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return failed;
  }
}

// Writes the keyword/value text pair (keyword, NUL, value, NUL, NUL) of a key and returns
// its length, len(keyword) + len(value) + 3. A null value counts as empty. Returns 0 for a
// null or empty keyword. Writes only when out is non-null and count holds the length.
// Shared by every class whose GetText returns a pair.
uint32_t WriteTextPair(const char16_t* keyword, const char16_t* value, char16_t* out,
                       uint32_t count);

}  // namespace keys
