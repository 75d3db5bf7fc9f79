// CKeyOptSetting: the setting of an ordinary option-list key (a key record of type 0 that
// is not one of the factory's special keys). Its whole state is the two slots of the
// root: the key and the chosen option (-1 for none), so text, binary form and equality
// are the common defaults. Its feature code is the chosen option's invocation text, bare.
//
// It is also the one class that turns its key record into option records for the
// key/option forest (LoadOptions) and hands out the record's trailing slot list.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "keys/key_base_setting.h"

namespace keys {

class CKeyOptSetting : public CKeyBaseSetting {
 public:
  CKeyOptSetting(model::SoupSlotID key_slot, model::SoupSlotID option_slot)
      : CKeyBaseSetting(key_slot, option_slot) {}

  // The setting of an option record: the record's key with its default option chosen
  // (-1 when it has none). Null for another record type or an option record whose counts
  // do not fit inside it.
  static std::unique_ptr<CKeyBaseSetting> Create(model::CBaseSoup* pool,
                                                 const PPDParser::KeyRecord& record);

  // The prototype of an option record: a setting of key with option chosen, or null when
  // memory runs out. The option records made by LoadOptions make theirs through it.
  static std::unique_ptr<model::CKeySetting> MakePrototype(model::SoupSlotID key,
                                                           model::SoupSlotID option);

  std::unique_ptr<CKeySetting> Clone() const override;

  // The chosen option's invocation text from the configuration's forest, owned by the
  // pool; null without a pool or a chosen option.
  const char16_t* GetInvocation(model::CfgView* cfg) const override;
  // The invocation text with its NUL (size-then-fill; 0 when there is no non-empty
  // invocation, or when out is too small). The 8-bit form is in the configuration's
  // output code page, UTF-8 when the text holds U+FEFF.
  uint32_t GetFeatureW(model::CfgView* cfg, char16_t* out, uint32_t count) const override;
  uint32_t GetFeatureA(model::CfgView* cfg, char* out, uint32_t size) const override;

  // Appends one COptData per distinct, non-negative option slot of the record, in record
  // order (the first entry of a slot wins): the prototype, made through MakePrototype when
  // first asked for, chooses that option; a missing translation becomes the option's own
  // slot and a missing flag text the value slot.
  // False for a null record or output, another record type, or counts that do not fit.
  bool LoadOptions(const PPDParser::KeyRecord* record, std::vector<model::COptData>* out,
                   int32_t extra) const override;
  // What a key/option forest that defers a key's options (KeyForest::SetKey with a maker)
  // is given to make them: RecordOptions, with the record's bytes, stands for setting's
  // LoadOptions(record, out, extra) when setting is a CKeyOptSetting itself. Null for any
  // other class (one that adds no options, or a derived class that may add others).
  using OptionMaker = bool (*)(const void* source, uint32_t size, std::vector<model::COptData>* out);
  static OptionMaker DeferredOptionMaker(const CKeyBaseSetting& setting);
  // LoadOptions of the key record that size bytes at source hold (the bytes of a record view,
  // KeyRecord::data() and size()), for the record's key; true and nothing added when the
  // bytes hold no record, false when memory runs out (out may then hold some options).
  static bool RecordOptions(const void* source, uint32_t size, std::vector<model::COptData>* out);

  // Appends the record's value identifiers (the slots after the option slots), widened.
  bool LoadSlotList(const PPDParser::KeyRecord* record, std::vector<int32_t>* out,
                    int32_t extra) const override;

 protected:
  CKeyOptSetting(const CKeyOptSetting&) = default;

 private:
  // LoadOptions of an option record, for any key.
  static bool AppendOptions(const PPDParser::KeyRecord& record, std::vector<model::COptData>* out);
};

}  // namespace keys
