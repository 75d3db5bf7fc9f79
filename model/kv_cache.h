// KVCache: key slot to the current setting of that key, at most one setting per key,
// iterated in ascending slot order. Each held setting is owned by the cache (a private
// clone, unless it was handed over); the entry's key is the setting's key slot. A
// configuration keeps one as its table of default settings; a session keeps its query
// results in others. The entries are a vector sorted by key: a cache is filled once and
// then read, and an entry costs no allocation of its own. No lock: the owner guards it.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "model/key_data.h"
#include "model/soup_slot_id.h"

namespace model {

class KVCache {
 public:
  using Entry = std::pair<SoupSlotID, CKeyProxy>;
  using Entries = std::vector<Entry>;

  KVCache() = default;
  KVCache(const KVCache&) = delete;
  KVCache& operator=(const KVCache&) = delete;
  virtual ~KVCache() = default;

  // A new cache holding clones of every held setting under the same keys.
  virtual std::unique_ptr<KVCache> Clone() const;

  // Stores a clone of setting under its key slot, replacing (and deleting) what the key
  // held. A null setting, one whose key slot is below 0, or one that cannot be cloned
  // leaves the cache unchanged. The caller keeps setting.
  void Put(const CKeySetting* setting);
  // Put of setting itself, without a clone: the cache takes it over.
  void Adopt(std::unique_ptr<CKeySetting> setting);
  // Put of each of other's settings in other's key order: its keys replace equal ones.
  void Merge(const KVCache& other);
  // The held setting (borrowed, valid until the entry is replaced or the cache cleared),
  // or null.
  CKeySetting* Get(SoupSlotID key) const;
  void Clear() { entries_ = Entries(); }
  // Makes room for count entries in all, so that filling the cache moves none of them.
  void Reserve(size_t count) { entries_.reserve(count); }

  Entries::const_iterator begin() const { return entries_.begin(); }
  Entries::const_iterator end() const { return entries_.end(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  // The first entry whose key is not below key.
  Entries::const_iterator LowerBound(SoupSlotID key) const;

  Entries entries_;
};

}  // namespace model
