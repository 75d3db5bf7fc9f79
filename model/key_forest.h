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
//
// A key's list may also be deferred (SetKey with a maker): the forest then keeps only the
// maker and the bytes it makes the list from, and the list is made the first time anything
// looks at it (GetOptions, FindOption, or an entry's options through iteration), even
// through a const forest. Whoever defers a list keeps its bytes alive and unchanged until
// the list is made (MakeDeferredOptions makes them all), the entry dropped or the forest
// cleared; and since making changes the forest, a forest with deferred lists is used by
// one thread at a time even where it is only read.
#pragma once

#include <cstdint>
#include <iterator>
#include <map>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/key_data.h"
#include "model/soup_slot_id.h"

namespace model {

// The option list of one key as a forest entry holds it: absent, made, or deferred. It
// reads like the std::optional<std::vector<OD>> it stands for; a deferred list is made by
// its maker on the first look (a const one too), and one that the maker leaves empty reads
// as absent, as an empty list handed to SetKey does.
template <typename OD>
class OptionList {
 public:
  // Appends the options that size bytes at source hold to out, which is empty; false when
  // memory runs out (the list then stays deferred and reads as absent meanwhile).
  using Maker = bool (*)(const void* source, uint32_t size, std::vector<OD>* out);

  OptionList() noexcept {}
  OptionList(const OptionList&) = delete;
  OptionList& operator=(const OptionList&) = delete;
  ~OptionList() { reset(); }

  explicit operator bool() const { return Made() != nullptr; }
  bool has_value() const { return Made() != nullptr; }
  std::vector<OD>& operator*() { return *Made(); }
  const std::vector<OD>& operator*() const { return *Made(); }
  std::vector<OD>* operator->() { return Made(); }
  const std::vector<OD>* operator->() const { return Made(); }

  // Holds list (empty by default) instead of what was held or deferred.
  std::vector<OD>& emplace(std::vector<OD>&& list = std::vector<OD>()) {
    reset();
    ::new (static_cast<void*>(&storage_.list)) std::vector<OD>(std::move(list));
    state_ = State::kMade;
    return storage_.list;
  }
  void reset() noexcept {
    if (state_ == State::kMade) storage_.list.~vector();
    state_ = State::kAbsent;
  }
  // Drops what was held and defers the list to maker(source, size).
  void Defer(Maker maker, const void* source, uint32_t size) noexcept {
    reset();
    storage_.deferred = Deferred{maker, source, size};
    state_ = State::kDeferred;
  }
  bool deferred() const { return state_ == State::kDeferred; }
  // Makes a deferred list now. One that cannot be made (memory ran out) is dropped and
  // reads as absent, so that nothing reads its bytes afterwards.
  void MakeOrDrop() const {
    if (state_ == State::kDeferred && Made() == nullptr) state_ = State::kAbsent;
  }

  // The list, made first when deferred; null when absent.
  std::vector<OD>* Made() const {
    if (state_ == State::kDeferred) {
      const Deferred deferred = storage_.deferred;
      std::vector<OD> list;
      if (!deferred.maker(deferred.source, deferred.size, &list)) return nullptr;
      if (list.empty()) {
        state_ = State::kAbsent;
        return nullptr;
      }
      ::new (static_cast<void*>(&storage_.list)) std::vector<OD>(std::move(list));
      state_ = State::kMade;
    }
    return state_ == State::kMade ? &storage_.list : nullptr;
  }

 private:
  enum class State : uint8_t { kAbsent, kMade, kDeferred };
  struct Deferred {
    Maker maker;
    const void* source;
    uint32_t size;
  };
  // The list or what makes it, in the room of one list: an entry costs what it did when
  // every list was made at once.
  union Storage {
    Storage() noexcept {}
    ~Storage() {}
    std::vector<OD> list;
    Deferred deferred;
  };
  // Changed by a const look, which makes a deferred list: what is held is still the list
  // the entry stands for, so the entry is logically unchanged.
  mutable Storage storage_;
  mutable State state_ = State::kAbsent;
};

template <typename K, typename KD, typename OD>
class KeyForest {
 public:
  // A key's data and options. The options come first so that the flag that tells whether
  // the data are set lies in the room the option list leaves at its end: a key/option
  // entry takes 64 bytes, and its map node one allocation of the next smaller size.
  struct Entry {
    // The key's data, or null until set.
    KD* keyData() { return hasKeyData_ ? &keyData_ : nullptr; }
    const KD* keyData() const { return hasKeyData_ ? &keyData_ : nullptr; }
    void SetKeyData(const KD& data) {
      keyData_ = data;
      hasKeyData_ = true;
    }

    [[no_unique_address]] OptionList<OD> options;  // absent until the first option is added
                                                   // (or deferred)
   private:
    bool hasKeyData_ = false;
    KD keyData_{};
  };
  using Maker = typename OptionList<OD>::Maker;
  using Map = std::map<K, Entry>;

  KeyForest() = default;
  KeyForest(const KeyForest&) = delete;
  KeyForest& operator=(const KeyForest&) = delete;
  virtual ~KeyForest() = default;

  // Stores a copy of data as the key's data; an existing entry keeps its options.
  void SetKey(const K& key, const KD& data) { entries_[key].SetKeyData(data); }

  // SetKey and then AddOptions of options, moved, with one search for the key. A key
  // without options yet takes the list itself, with its allocation.
  void SetKey(const K& key, const KD& data, std::vector<OD>&& options) {
    Entry& entry = entries_[key];
    entry.SetKeyData(data);
    if (options.empty()) return;
    if (!entry.options) {
      entry.options.emplace(std::move(options));
      return;
    }
    entry.options->insert(entry.options->end(), std::make_move_iterator(options.begin()),
                          std::make_move_iterator(options.end()));
  }

  // SetKey, with the key's options deferred to maker(source, size) (see above). A key that
  // has options already, or deferred ones, takes these after them, made now.
  void SetKey(const K& key, const KD& data, Maker maker, const void* source, uint32_t size) {
    Entry& entry = entries_[key];
    if (!entry.options.deferred() && !entry.options) {
      entry.SetKeyData(data);
      entry.options.Defer(maker, source, size);
      return;
    }
    std::vector<OD> options;
    if (!maker(source, size, &options)) options.clear();
    SetKey(key, data, std::move(options));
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
    return entry != nullptr ? entry->keyData() : nullptr;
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

  // Whether the key's options are deferred still (not looked at since SetKey deferred them).
  bool OptionsDeferred(const K& key) const {
    Entry* entry = Find(key);
    return entry != nullptr && entry->options.deferred();
  }

  // Makes every deferred list now, so that nothing depends on their bytes any more; a list
  // that cannot be made for lack of memory is dropped.
  void MakeDeferredOptions() const {
    for (const auto& [key, entry] : entries_) entry.options.MakeOrDrop();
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
