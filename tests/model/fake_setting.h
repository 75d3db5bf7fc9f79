// A minimal key setting for the model's tests: its value is the option slot plus a tag,
// and a live count shows that owners delete what they hold.
#pragma once

#include <memory>

#include "model/key_setting.h"

namespace model_test {

using model::SoupSlotID;

// Both constructors raise the count and the destructor lowers it, so live equals the number of
// settings that exist. Copy assignment is left to the language and does not touch live, which is
// right because it creates no object.
class FakeSetting : public model::CKeySetting {
 public:
  FakeSetting(int key, int option, int tag = 0)
      : CKeySetting(SoupSlotID(key), SoupSlotID(option)), tag_(tag) {
    ++live;
  }
  // Clone goes through this constructor. An implicit one would not raise live, while the
  // destructor would still lower it, and the count would fall below zero.
  FakeSetting(const FakeSetting& other) : CKeySetting(other), tag_(other.tag_) { ++live; }
  ~FakeSetting() override { --live; }

  std::unique_ptr<CKeySetting> Clone() const override {
    return std::make_unique<FakeSetting>(*this);
  }
  // dynamic_cast gives null for a null argument and for a setting of another type, so both compare
  // unequal. The tag takes part too: equal slots with tags 1 and 2 are different settings.
  bool IsEqual(const CKeySetting* other) const override {
    const auto* fake = dynamic_cast<const FakeSetting*>(other);
    return fake != nullptr && fake->keySlot_ == keySlot_ && fake->optionSlot_ == optionSlot_ &&
           fake->tag_ == tag_;
  }
  uint32_t GetBinary(model::CBaseSoup*, void*, uint32_t) const override { return 0; }
  uint32_t SetBinary(model::CBaseSoup*, const void*, uint32_t) override { return 0; }
  uint32_t GetText(model::CBaseSoup*, char16_t*, uint32_t) const override { return 0; }
  bool SetText(model::CBaseSoup*, model::OptionForest*, const char16_t*,
               const char16_t*) override {
    return false;
  }
  void Hook() override {}
  char* ToNarrow(const char16_t*) const override { return nullptr; }
  const char16_t* GetInvocation(model::CfgView*) const override { return nullptr; }
  uint32_t GetCommentW(model::CfgView*, char16_t*, uint32_t) const override { return 0; }
  uint32_t GetCommentA(model::CfgView*, char*, uint32_t) const override { return 0; }
  uint32_t GetFeatureW(model::CfgView*, char16_t*, uint32_t) const override { return 0; }
  uint32_t GetFeatureA(model::CfgView*, char*, uint32_t) const override { return 0; }
  int32_t GetReserved() const override { return 0; }
  uint32_t GetPageInvocation(model::CfgView*, char16_t*, uint32_t, int32_t) const override {
    return 0;
  }

  int tag() const { return tag_; }
  void set_tag(int tag) { tag_ = tag; }

  // Being inline, this is one counter shared by all sources that include the header.
  static inline int live = 0;

 private:
  int tag_;
};

}  // namespace model_test
