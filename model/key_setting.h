// CKeySetting: the abstract root of the job-setting key family. A key setting holds the
// current setting of one printer-description key (which option, which number, which
// text) for a job. The model (forests, caches) knows the family only through this class;
// the common defaults live in CKeyBaseSetting (keys/), the concrete classes beside it.
//
// Every setting carries two slots of the configuration's string pool: the key slot (the
// key's keyword, with its leading "*") and the option slot (the chosen option's keyword,
// -1 for none; only option keys use it, every other class keeps -1 there and holds its
// value in fields of its own). Slots mean something only together with the pool that
// issued them, so every text operation is handed that pool or the configuration.
//
// The virtual operations below are declared in the family's fixed order; the two that
// turn a key record into option data (LoadOptions, LoadSlotList) follow them in
// CKeyBaseSetting, because key records belong to the printer-description layer, which
// the model does not see.
//
// Size-returning operations follow size-then-fill: called with a null buffer they return
// the size needed (characters for wide text, bytes for 8-bit text and binary forms).
// Ownership: Clone hands a new object to the caller; ToNarrow a new[] buffer; every
// const char16_t* result belongs to the string pool.
#pragma once

#include <cstdint>
#include <memory>

#include "model/soup_slot_id.h"

namespace model {

class CBaseSoup;
class CKeyData;
class COptData;
class CfgView;
template <typename K, typename KD, typename OD>
class KeyForest;
using OptionForest = KeyForest<SoupSlotID, CKeyData, COptData>;

class CKeySetting {
 public:
  CKeySetting(SoupSlotID key_slot, SoupSlotID option_slot)
      : keySlot_(key_slot), optionSlot_(option_slot) {}

  // A new setting of the same class with the same content, or null when memory runs out.
  virtual std::unique_ptr<CKeySetting> Clone() const = 0;
  virtual ~CKeySetting() = default;

  // Both compare through IsEqual.
  virtual bool operator==(const CKeySetting& other) const { return IsEqual(&other); }
  virtual bool operator!=(const CKeySetting& other) const { return !(*this == other); }

  // True when other is non-null, of the same most-derived class and of equal content.
  virtual bool IsEqual(const CKeySetting* other) const = 0;

  // The fixed binary form of the value (size-then-fill, bytes).
  virtual uint32_t GetBinary(CBaseSoup* pool, void* out, uint32_t size) const = 0;
  // Sets the value from its binary form; the bytes consumed, 0 on failure.
  virtual uint32_t SetBinary(CBaseSoup* pool, const void* in, uint32_t size) = 0;

  // The keyword/value text pair: keyword, NUL, value, NUL, NUL (size-then-fill,
  // characters). 0 without a pool or keyword.
  virtual uint32_t GetText(CBaseSoup* pool, char16_t* out, uint32_t count) const = 0;
  // Sets the value from its text; false (setting unchanged) when the text is refused.
  virtual bool SetText(CBaseSoup* pool, OptionForest* forest, const char16_t* name,
                       const char16_t* text) = 0;

  // Does nothing in every class.
  virtual void Hook() = 0;

  // text as a new[] 8-bit string in the thread's ANSI code page (UTF-8 when it holds
  // U+FEFF); null for a null text. The caller frees it with delete[].
  virtual char* ToNarrow(const char16_t* text) const = 0;

  // PostScript feature code of the key; see the concrete classes. The invocation text
  // belongs to the configuration's pool.
  virtual const char16_t* GetInvocation(CfgView* cfg) const = 0;
  virtual uint32_t GetCommentW(CfgView* cfg, char16_t* out, uint32_t count) const = 0;
  virtual uint32_t GetCommentA(CfgView* cfg, char* out, uint32_t size) const = 0;
  virtual uint32_t GetFeatureW(CfgView* cfg, char16_t* out, uint32_t count) const = 0;
  virtual uint32_t GetFeatureA(CfgView* cfg, char* out, uint32_t size) const = 0;
  // Always 0.
  virtual int32_t GetReserved() const = 0;
  virtual uint32_t GetPageInvocation(CfgView* cfg, char16_t* out, uint32_t count,
                                     int32_t page) const = 0;

  SoupSlotID GetKeySlot() const { return keySlot_; }
  SoupSlotID GetOptionSlot() const { return optionSlot_; }

 protected:
  CKeySetting(const CKeySetting&) = default;
  CKeySetting& operator=(const CKeySetting&) = default;

  SoupSlotID keySlot_;
  SoupSlotID optionSlot_;
};

}  // namespace model
