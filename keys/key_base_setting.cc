/*
 * Supplies the default behaviour of a key setting that is just a key slot and a chosen option
 * slot. The choice can be compared, saved and restored as four bytes, or exchanged as text through
 * the string pool. The text path accepts only options that the forest lists for the key, while the
 * binary path carries the bare slot number. The feature, comment and invocation methods yield
 * nothing until a derived class overrides them.
 */
#include "keys/key_base_setting.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <typeinfo>

#include "model/base_soup.h"
#include "model/key_forest.h"
#include "support/str_convert.h"

namespace keys {
namespace {

size_t Length(const char16_t* text) {
  return text == nullptr ? 0 : std::char_traits<char16_t>::length(text);
}

}  // namespace

uint32_t WriteTextPair(const char16_t* keyword, const char16_t* value, char16_t* out,
                       uint32_t count) {
  const size_t keyword_length = Length(keyword);
  if (keyword_length == 0) return 0;
  const size_t value_length = Length(value);
  // Two NULs end the texts and a third closes the pair: "Duplex" and "None" need 6 + 4 + 3 = 13. A
  // short buffer is left untouched and gets the same figure.
  const uint64_t length = uint64_t{keyword_length} + value_length + 3;
  if (length > UINT32_MAX) return 0;
  if (out != nullptr && count >= length) {
    char16_t* p = std::copy_n(keyword, keyword_length, out);
    *p++ = u'\0';
    p = std::copy_n(value, value_length, p);
    *p++ = u'\0';
    *p = u'\0';
  }
  return static_cast<uint32_t>(length);
}

// Compares the dynamic types, so settings of different classes differ even with equal slots. Any
// state a derived class adds is not compared here.
bool CKeyBaseSetting::IsEqual(const CKeySetting* other) const {
  return other != nullptr && typeid(*other) == typeid(*this) && other->GetKeySlot() == keySlot_ &&
         other->GetOptionSlot() == optionSlot_;
}

uint32_t CKeyBaseSetting::GetBinary(model::CBaseSoup*, void* out, uint32_t size) const {
  if (out != nullptr && size >= 4) {
    // An invalid slot is stored as -1, four bytes of 0xFF; slot 258 becomes 02 01 00 00, low byte
    // first on every host.
    const int32_t slot = optionSlot_.valid() ? optionSlot_.value() : -1;
    auto* bytes = static_cast<uint8_t*>(out);
    for (int i = 0; i < 4; ++i) {
      bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(slot) >> (8 * i));
    }
  }
  return 4;
}

uint32_t CKeyBaseSetting::SetBinary(model::CBaseSoup*, const void* in, uint32_t size) {
  if (in == nullptr || size < 4) return 0;
  const auto* bytes = static_cast<const uint8_t*>(in);
  uint32_t value = 0;
  // Each byte is widened before the shift, so the top one cannot run into the sign bit of an int.
  for (int i = 0; i < 4; ++i) value |= uint32_t{bytes[i]} << (8 * i);
  optionSlot_ = model::SoupSlotID(static_cast<int32_t>(value));
  return 4;
}

uint32_t CKeyBaseSetting::GetText(model::CBaseSoup* pool, char16_t* out, uint32_t count) const {
  if (pool == nullptr) return 0;
  return WriteTextPair(pool->GetString(keySlot_), pool->GetString(optionSlot_), out, count);
}

bool CKeyBaseSetting::SetText(model::CBaseSoup* pool, model::OptionForest* forest, const char16_t*,
                              const char16_t* text) {
  if (pool == nullptr || forest == nullptr || text == nullptr) return false;
  // Interned first because the forest finds options by slot. The old option stays in place when
  // the lookup fails.
  const model::SoupSlotID slot = pool->Intern(text);
  if (!slot.valid() || forest->FindOption(keySlot_, slot) == nullptr) return false;
  optionSlot_ = slot;
  return true;
}

char* CKeyBaseSetting::ToNarrow(const char16_t* text) const {
  if (text == nullptr) return nullptr;
  char* narrow = nullptr;
  if (support::Convert(support::StrConvert(), narrow, text, 0, true) == 0) return nullptr;
  // The caller owns this new[] text.
  return narrow;
}

const char16_t* CKeyBaseSetting::GetInvocation(model::CfgView*) const { return nullptr; }

uint32_t CKeyBaseSetting::GetCommentW(model::CfgView*, char16_t*, uint32_t) const { return 0; }

uint32_t CKeyBaseSetting::GetCommentA(model::CfgView*, char*, uint32_t) const { return 0; }

uint32_t CKeyBaseSetting::GetFeatureW(model::CfgView*, char16_t*, uint32_t) const { return 0; }

uint32_t CKeyBaseSetting::GetFeatureA(model::CfgView*, char*, uint32_t) const { return 0; }

uint32_t CKeyBaseSetting::GetPageInvocation(model::CfgView*, char16_t*, uint32_t, int32_t) const {
  return 0;
}

// Reports success and leaves the list as it was, so true does not mean that slots were added.
bool CKeyBaseSetting::LoadSlotList(const PPDParser::KeyRecord*, std::vector<int32_t>*,
                                   int32_t) const {
  return true;
}

}  // namespace keys
