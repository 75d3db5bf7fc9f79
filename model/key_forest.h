// KeyForest<K, KD, OD>: keys in ascending order of K, each with optional key data of type
// KD and an optional list of elements of type OD in the order they were added. Two
// instances exist:
//   KeyForest<SoupSlotID, CKeyData, COptData>  the key/option model (OptionForest);
//   KeyForest<std::pair<SoupSlotID, SoupSlotID>, SoupSlotID, COptConstraints>
//                                              option constraints (ConstraintForest).
// Every name inside is a slot of one string pool; a forest means something only together
// with that pool. The forest owns its key data and option lists, held in the key's own map
// node (a key costs one allocation, and its options one more); pointers it returns stay
// valid until the entry is changed or the forest is cleared. It has no lock.
#pragma once

#include <iterator>
#include <map>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/key_data.h"
#include "model/soup_slot_id.h"

namespace model {

template <typename K, typename KD, typename OD>
class KeyForest {
 public:
  struct Entry {
    std::optional<KD> keyData;               // empty until set
    std::optional<std::vector<OD>> options;  // empty until the first option is added
  };
  using Map = std::map<K, Entry>;

  KeyForest() = default;
  KeyForest(const KeyForest&) = delete;
  KeyForest& operator=(const KeyForest&) = delete;
  virtual ~KeyForest() = default;

  // Stores a copy of data as the key's data; an existing entry keeps its options.
  void SetKey(const K& key, const KD& data) { entries_[key].keyData.emplace(data); }

  // SetKey and then AddOptions of options, moved, with one search for the key. A key
  // without options yet takes the list itself, with its allocation.
  void SetKey(const K& key, const KD& data, std::vector<OD>&& options) {
    Entry& entry = entries_[key];
    entry.keyData.emplace(data);
    if (options.empty()) return;
    if (!entry.options) {
      entry.options.emplace(std::move(options));
      return;
    }
    entry.options->insert(entry.options->end(), std::make_move_iterator(options.begin()),
                          std::make_move_iterator(options.end()));
  }

  // Appends a copy of option to the key's list, creating the entry and the list as needed.
  void AddOption(const K& key, const OD& option) { List(key).push_back(option); }

  // AddOption for each element, in order; an empty list adds nothing (a key stays
  // without options until its first option is added).
  void AddOptions(const K& key, const std::vector<OD>& options) {
    if (options.empty()) return;
    std::vector<OD>& list = List(key);
    list.insert(list.end(), options.begin(), options.end());
  }

  // The key's data, or null (no entry, or data never set).
  KD* GetKeyData(const K& key) const {
    Entry* entry = Find(key);
    return entry != nullptr && entry->keyData ? &*entry->keyData : nullptr;
  }

  // The key's options, or null (no entry, or no option added).
  std::vector<OD>* GetOptions(const K& key) const {
    Entry* entry = Find(key);
    return entry != nullptr && entry->options ? &*entry->options : nullptr;
  }

  // The first option of key whose id is option, or null. Key/option forest only.
  OD* FindOption(SoupSlotID key, SoupSlotID option) const
    requires std::is_same_v<K, SoupSlotID>
  {
    std::vector<OD>* options = GetOptions(key);
    if (options == nullptr) return nullptr;
    for (OD& candidate : *options) {
      if (!candidate.IsNotOption(option)) return &candidate;
    }
    return nullptr;
  }

  // Drops the key's options; the entry and its data stay.
  void ClearOptions(const K& key) {
    const auto it = entries_.find(key);
    if (it != entries_.end()) it->second.options.reset();
  }

  void Clear() { entries_.clear(); }

  // Entries in ascending key order.
  typename Map::const_iterator begin() const { return entries_.begin(); }
  typename Map::const_iterator end() const { return entries_.end(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  // The entry of key, or null. Its data are handed out for change through a const forest
  // too, as the model's users expect (flag words are parsed on first use).
  Entry* Find(const K& key) const {
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : const_cast<Entry*>(&it->second);
  }

  std::vector<OD>& List(const K& key) {
    Entry& entry = entries_[key];
    if (!entry.options) entry.options.emplace();
    return *entry.options;
  }

  Map entries_;
};

using OptionForest = KeyForest<SoupSlotID, CKeyData, COptData>;

}  // namespace model
