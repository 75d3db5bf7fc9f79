#include "model/kv_cache.h"

namespace model {

std::unique_ptr<KVCache> KVCache::Clone() const {
  auto copy = std::make_unique<KVCache>();
  copy->Merge(*this);
  return copy;
}

void KVCache::Put(const CKeySetting* setting) {
  if (setting == nullptr || !setting->GetKeySlot().valid()) return;
  std::unique_ptr<CKeySetting> clone = setting->Clone();
  if (clone == nullptr) return;
  entries_[setting->GetKeySlot()].reset(std::move(clone));
}

void KVCache::Merge(const KVCache& other) {
  if (&other == this) return;
  for (const auto& [key, proxy] : other.entries_) Put(proxy.setting());
}

CKeySetting* KVCache::Get(SoupSlotID key) const {
  const auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : it->second.setting();
}

}  // namespace model
