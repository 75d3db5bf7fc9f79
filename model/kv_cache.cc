/*
 * Insertions all go through Adopt, which keeps the vector sorted with one entry per key. Put
 * clones before calling it, and Merge and Clone are built on Put. Get relies on the same order for
 * its binary search.
 */
#include "model/kv_cache.h"

#include <algorithm>

namespace model {

std::unique_ptr<KVCache> KVCache::Clone() const {
  auto copy = std::make_unique<KVCache>();
  copy->Merge(*this);
  return copy;
}

void KVCache::Put(const CKeySetting* setting) {
  if (setting == nullptr || !setting->GetKeySlot().valid()) return;
  Adopt(setting->Clone());
}

void KVCache::Adopt(std::unique_ptr<CKeySetting> setting) {
  if (setting == nullptr || !setting->GetKeySlot().valid()) return;
  // The slot is copied out first, since setting is moved from below.
  const SoupSlotID key = setting->GetKeySlot();
  // LowerBound gives a const_iterator; its distance from the start is turned into a mutable one.
  const auto at = entries_.begin() + (LowerBound(key) - entries_.cbegin());
  if (at != entries_.end() && at->first == key) {
    at->second.reset(std::move(setting));
  } else {
    entries_.emplace(at, key, CKeyProxy(std::move(setting)));
  }
}

void KVCache::Merge(const KVCache& other) {
  if (&other == this) return;
  for (const auto& [key, proxy] : other.entries_) Put(proxy.setting());
}

CKeySetting* KVCache::Get(SoupSlotID key) const {
  const auto it = LowerBound(key);
  return it == entries_.end() || it->first != key ? nullptr : it->second.setting();
}

KVCache::Entries::const_iterator KVCache::LowerBound(SoupSlotID key) const {
  return std::lower_bound(entries_.begin(), entries_.end(), key,
                          [](const Entry& entry, SoupSlotID wanted) { return entry.first < wanted; });
}

}  // namespace model
