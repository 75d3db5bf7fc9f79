// The records of the key/option model held in a KeyForest<SoupSlotID,CKeyData,COptData>:
//   CKeyData   one key: its keyword, display text and flag-word list;
//   CKeyProxy  the owning holder of one key setting;
//   COptData   one option of a key: a CKeyProxy whose setting is the option's prototype
//              (a setting of the key with this option chosen, ready to be cloned), plus
//              the option's key and option slots, display text, value text and flag-word
//              list. The prototype is either handed over made or made on first use by a
//              maker the keys layer supplies, so that a loaded model holds no setting per
//              option until one is asked for.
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
  ~CKeyData() = default;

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

  // The held setting, or null. It stays owned by the proxy. A proxy that holds none asks
  // MakeSetting once per call until it gets one, and keeps what it got.
  CKeySetting* setting() const {
    if (!setting_) {
      if (std::unique_ptr<CKeySetting> made = MakeSetting()) setting_ = std::move(made);
    }
    return setting_.get();
  }
  // Holds setting instead of what was held (or would have been made).
  virtual void reset(std::unique_ptr<CKeySetting> setting) { setting_ = std::move(setting); }

 protected:
  // The setting held so far, without making one.
  CKeySetting* held() const { return setting_.get(); }

 private:
  // The setting to hold when none is: none, unless a derived record makes it on demand.
  virtual std::unique_ptr<CKeySetting> MakeSetting() const { return nullptr; }

  // Made on demand by a const setting(): what it holds is still the one setting the
  // proxy stands for, so the proxy is logically unchanged.
  mutable std::unique_ptr<CKeySetting> setting_;
};

class COptData : public CKeyProxy {
 public:
  // Makes an option's prototype: a setting of key with option chosen, or null when memory
  // runs out. Supplied by the keys layer, which the model does not see.
  using PrototypeMaker = std::unique_ptr<CKeySetting> (*)(SoupSlotID key, SoupSlotID option);

  COptData() = default;
  // Holds prototype, the setting of the option's key with this option chosen.
  COptData(std::unique_ptr<CKeySetting> prototype, SoupSlotID translation_slot,
           SoupSlotID value_slot, SoupSlotID flag_text)
      : CKeyProxy(std::move(prototype)),
        flagWords_(flag_text),
        translation(translation_slot),
        value(value_slot) {}
  // The option option of key, whose prototype maker(key, option) makes on first use.
  COptData(PrototypeMaker maker, SoupSlotID key, SoupSlotID option, SoupSlotID translation_slot,
           SoupSlotID value_slot, SoupSlotID flag_text)
      : maker_(maker),
        flagWords_(flag_text),
        key_(key),
        option_(option),
        translation(translation_slot),
        value(value_slot) {}
  // A copy holds a clone of a prototype already made, and otherwise makes its own.
  COptData(const COptData&) = default;
  COptData& operator=(const COptData&) = default;
  COptData(COptData&&) noexcept = default;
  COptData& operator=(COptData&&) noexcept = default;
  ~COptData() override = default;

  // A prototype set this way replaces the maker: the option is what the setting says.
  void reset(std::unique_ptr<CKeySetting> prototype) override {
    maker_ = nullptr;
    CKeyProxy::reset(std::move(prototype));
  }

  // Whether option is this option's id: the option slot of the prototype, -1 without one.
  virtual bool IsOption(SoupSlotID option) const { return option == id(); }
  virtual bool IsNotOption(SoupSlotID option) const { return !IsOption(option); }

  // The prototype's option slot, read without making the prototype: a prototype that was
  // handed out may have been changed since.
  SoupSlotID id() const {
    if (const CKeySetting* prototype = held()) return prototype->GetOptionSlot();
    return maker_ != nullptr ? option_ : SoupSlotID();
  }

  // 1 when the option's flag-word list holds word, else 0 (parsing it on first use).
  int HasFlagWord(CBaseSoup* pool, SoupSlotID word) { return flagWords_.Has(pool, word); }
  SoupSlotID flagText() const { return flagWords_.text(); }
  const FlagWordMap* flagWords() const { return flagWords_.map(); }

 private:
  std::unique_ptr<CKeySetting> MakeSetting() const override {
    return maker_ != nullptr ? maker_(key_, option_) : nullptr;
  }

  PrototypeMaker maker_ = nullptr;  // null when the prototype was handed over
  // First of the small fields, so that they fill the list's tail padding.
  [[no_unique_address]] FlagWordList flagWords_;
  SoupSlotID key_;     // with option_, what the maker is given
  SoupSlotID option_;

 public:
  SoupSlotID translation;  // the option's display text
  SoupSlotID value;        // the option's value text (its invocation code)
  int32_t extra = 0;       // always 0
};

}  // namespace model
