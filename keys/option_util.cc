/*
 * Answers questions about option values and flag words from a borrowed forest, resolving text
 * through the borrowed pool; each query tests valid_ first, because both pointers are null when it
 * is false.
 */
#include "keys/option_util.h"

#include "model/base_soup.h"

namespace keys {

COptionUtil::COptionUtil(model::CBaseSoup* pool, model::OptionForest* forest)
    : valid_(pool != nullptr && forest != nullptr),
      forest_(valid_ ? forest : nullptr),
      pool_(valid_ ? pool : nullptr) {}

const char16_t* COptionUtil::GetOptionValue(model::SoupSlotID key, model::SoupSlotID option) const {
  if (!valid_) return nullptr;
  const model::COptData* data = forest_->FindOption(key, option);
  if (data == nullptr || !data->value.valid()) return nullptr;
  return pool_->GetString(data->value);
}

bool COptionUtil::HasFlag(model::SoupSlotID flags_key, model::SoupSlotID key,
                          model::SoupSlotID flag) const {
  if (!valid_ || !key.valid() || !flag.valid()) return false;
  if (flags_key.valid()) {
    // The key's own keyword plays the option here, so one flags key can list flag words for many
    // keys.
    model::COptData* option = forest_->FindOption(flags_key, key);
    if (option != nullptr && option->HasFlagWord(pool_, flag)) return true;
  }
  // Also reached when the option exists but lacks the flag: either place is enough.
  model::CKeyData* data = forest_->GetKeyData(key);
  return data != nullptr && data->HasFlagWord(pool_, flag);
}

}  // namespace keys
