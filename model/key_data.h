// The records of the key/option model held in a KeyForest<SoupSlotID,CKeyData,COptData>:
//   CKeyData   one key: its keyword, display text and flag-word list;
//   CKeyProxy  the owning holder of one key setting;
//   COptData   one option of a key: a CKeyProxy whose setting is the option's prototype
//              (a setting of the key with this option chosen, ready to be cloned), plus
//              the option's display text, value text and flag-word list.
// Every slot is a SoupSlotID of the pool the forest belongs to. Copies of key and option
// data carry the flag-word text but not its parsed form, which is rebuilt on demand.
#pragma once

#include <cstdint>
#include <memory>

#include "model/flag_words.h"
#include "model/key_setting.h"
#include "model/soup_slot_id.h"

namespace model {

class CKeyData {
 public:
  CKeyData() = default;
  CKeyData(SoupSlotID key_slot, SoupSlotID translation_slot, SoupSlotID flag_text)
      : key(key_slot), translation(translation_slot), flagWords_(flag_text) {}
  CKeyData(const CKeyData&) = default;
  CKeyData& operator=(const CKeyData&) = default;
  virtual ~CKeyData() = default;

  // 1 when the key's flag-word list holds word, else 0 (parsing the list on first use).
  int HasFlagWord(CBaseSoup* pool, SoupSlotID word) { return flagWords_.Has(pool, word); }
  SoupSlotID flagText() const { return flagWords_.text(); }
  const FlagWordMap* flagWords() const { return flagWords_.map(); }

  SoupSlotID key;          // the key's keyword
  SoupSlotID translation;  // its display text (the keyword when the description has none)
  int32_t extra = 0;       // always 0

 private:
  FlagWordList flagWords_;
};

class CKeyProxy {
 public:
  CKeyProxy() = default;
  explicit CKeyProxy(std::unique_ptr<CKeySetting> setting) : setting_(std::move(setting)) {}
  // Copies hold a clone of the other's setting (null when cloning runs out of memory).
  CKeyProxy(const CKeyProxy& other);
  CKeyProxy& operator=(const CKeyProxy& other);
  CKeyProxy(CKeyProxy&&) noexcept = default;
  CKeyProxy& operator=(CKeyProxy&&) noexcept = default;
  virtual ~CKeyProxy() = default;

  // The held setting, or null. It stays owned by the proxy.
  CKeySetting* setting() const { return setting_.get(); }
  void reset(std::unique_ptr<CKeySetting> setting) { setting_ = std::move(setting); }

 private:
  std::unique_ptr<CKeySetting> setting_;
};

class COptData : public CKeyProxy {
 public:
  COptData() = default;
  // Holds prototype, the setting of the option's key with this option chosen.
  COptData(std::unique_ptr<CKeySetting> prototype, SoupSlotID translation_slot,
           SoupSlotID value_slot, SoupSlotID flag_text)
      : CKeyProxy(std::move(prototype)),
        translation(translation_slot),
        value(value_slot),
        flagWords_(flag_text) {}
  COptData(const COptData&) = default;
  COptData& operator=(const COptData&) = default;
  COptData(COptData&&) noexcept = default;
  COptData& operator=(COptData&&) noexcept = default;
  ~COptData() override = default;

  // Whether option is this option's id: the option slot of the prototype, -1 without one.
  virtual bool IsOption(SoupSlotID option) const { return option == id(); }
  virtual bool IsNotOption(SoupSlotID option) const { return !IsOption(option); }

  SoupSlotID id() const { return setting() ? setting()->GetOptionSlot() : SoupSlotID(); }

  // 1 when the option's flag-word list holds word, else 0 (parsing it on first use).
  int HasFlagWord(CBaseSoup* pool, SoupSlotID word) { return flagWords_.Has(pool, word); }
  SoupSlotID flagText() const { return flagWords_.text(); }
  const FlagWordMap* flagWords() const { return flagWords_.map(); }

  SoupSlotID translation;  // the option's display text
  SoupSlotID value;        // the option's value text (its invocation code)
  int32_t extra = 0;       // always 0

 private:
  FlagWordList flagWords_;
};

}  // namespace model
