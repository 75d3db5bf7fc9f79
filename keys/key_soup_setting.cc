/*
 * Gives a string-set key a setting that owns a string pool and carries a budget which fixes the
 * size of its binary form. FromRecord and Clone build settings and return null when memory runs
 * out. GetBinary and SetBinary move strings between the form and the pool passed by the caller,
 * not strings_, and both take the size from FormLength.
 */
#include "keys/key_soup_setting.h"

#include <cstring>
#include <new>

#include "ppd/key_list_view.h"

namespace keys {

CKeySoupSetting::CKeySoupSetting(model::SoupSlotID key_slot, int32_t budget)
    : CKeyBaseSetting(key_slot, model::SoupSlotID()),
      strings_(std::make_unique<model::CStrSoupTmplt<model::LessSensitive>>()),
      budget_(budget) {}

std::unique_ptr<CKeySoupSetting> CKeySoupSetting::FromRecord(model::CBaseSoup*,
                                                             const PPDParser::KeyRecord& record) {
  std::optional<PPDParser::StringSetFields> fields = record.AsStringSet();
  if (!fields) return nullptr;
  // The guard is needed although new is nothrow: the constructor allocates the string pool with
  // make_unique, which can throw.
  return UnlessOutOfMemory<std::unique_ptr<CKeySoupSetting>>(nullptr, [&] {
    return std::unique_ptr<CKeySoupSetting>(
        new (std::nothrow) CKeySoupSetting(model::SoupSlotID(record.nameId()), fields->budget));
  });
}

std::unique_ptr<model::CKeySetting> CKeySoupSetting::Clone() const {
  return UnlessOutOfMemory<std::unique_ptr<model::CKeySetting>>(nullptr, [&] {
    std::unique_ptr<CKeySoupSetting> copy(new (std::nothrow) CKeySoupSetting(keySlot_, budget_));
    if (!copy) return std::unique_ptr<model::CKeySetting>();
    copy->strings_->CopyFrom(*strings_);
    // A pool that ran out of memory while copying holds fewer strings: no copy then.
    if (copy->strings_->GetCount() != strings_->GetCount()) return std::unique_ptr<model::CKeySetting>();
    return std::unique_ptr<model::CKeySetting>(std::move(copy));
  });
}

// The cast yields null for a null other as well as for another kind of setting, so both are
// unequal before the base comparison runs.
bool CKeySoupSetting::IsEqual(const model::CKeySetting* other) const {
  return dynamic_cast<const CKeySoupSetting*>(other) != nullptr &&
         CKeyBaseSetting::IsEqual(other);
}

uint32_t CKeySoupSetting::FormLength() const {
  // The budget comes from a 16-bit record field, so twice it always fits.
  return budget_ > 0 ? 2 * static_cast<uint32_t>(budget_) : 0;
}

uint32_t CKeySoupSetting::GetBinary(model::CBaseSoup* pool, void* out, uint32_t size) const {
  const uint32_t length = FormLength();
  // A budget of 100 makes a form of 200 bytes: a call with size 199 writes nothing and returns
  // 200, so the caller can come back with enough room.
  if (out == nullptr || size < length) return length;
  std::memset(out, 0, size);
  // The pool writes no further than the form, so the form stays within its budget.
  if (pool != nullptr) pool->Serialize(out, length);
  return length;
}

uint32_t CKeySoupSetting::SetBinary(model::CBaseSoup* pool, const void* in, uint32_t size) {
  const uint32_t length = FormLength();
  // The pool is given exactly the form's bytes, even when size is larger.
  if (in != nullptr && size >= length && pool != nullptr) pool->Deserialize(in, length);
  return length;
}

uint32_t CKeySoupSetting::GetText(model::CBaseSoup*, char16_t*, uint32_t) const { return 0; }

bool CKeySoupSetting::SetText(model::CBaseSoup*, model::OptionForest*, const char16_t*,
                              const char16_t*) {
  return false;
}

bool CKeySoupSetting::LoadOptions(const PPDParser::KeyRecord* record,
                                  std::vector<model::COptData>*, int32_t) const {
  // There are no options to append, so the vector stays as it is and only a null record gives
  // false.
  return record != nullptr;
}

}  // namespace keys
