// CStrSoupTmplt<Less>: the string pool with its lookup index, an ordered map from each
// string to its slot. CStrSoupTmplt<LessSensitive> is the pool used throughout the model.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <new>
#include <vector>

#include "model/base_soup.h"

namespace model {

// Case-sensitive order of NUL-terminated UTF-16 strings: by the first unequal code unit
// as an unsigned 16-bit number, a string that ends first being the smaller. "PageSize"
// and "pagesize" are different strings.
struct LessSensitive {
  bool operator()(const char16_t* a, const char16_t* b) const {
    while (*a != u'\0' && *a == *b) {
      ++a;
      ++b;
    }
    return static_cast<uint16_t>(*a) < static_cast<uint16_t>(*b);
  }
};

template <typename Less>
class CStrSoupTmplt : public CBaseSoup {
 public:
  CStrSoupTmplt() = default;
  ~CStrSoupTmplt() override = default;

  void Clear() override {
    index_.clear();
    CBaseSoup::Clear();
  }

  using CBaseSoup::Intern;

  // One search of the index finds the text or the place where a new slot's copy goes.
  SoupSlotID Intern(const char16_t* text) override {
    if (text == nullptr) return SoupSlotID();
    support::AutoLock hold(lock_);
    const auto at = index_.lower_bound(text);
    if (at != index_.end() && !Less()(text, at->first)) return at->second;
    const SoupSlotID slot(static_cast<int32_t>(CountLocked()));
    const char16_t* copy = AppendCopyLocked(text);
    if (copy == nullptr) return SoupSlotID();
    try {
      index_.emplace_hint(at, copy, slot);
    } catch (const std::bad_alloc&) {
      PopLastLocked();
      return SoupSlotID();
    }
    return slot;
  }

  SoupSlotID Find(const char16_t* text) const override {
    if (text == nullptr) return SoupSlotID();
    support::AutoLock hold(lock_);
    const auto it = index_.find(text);
    return it == index_.end() ? SoupSlotID() : it->second;
  }

  // When an equal string is already indexed, the index moves to the new slot; the older
  // slot still resolves through GetString.
  SoupSlotID Add(const char16_t* text) override {
    if (text == nullptr) return SoupSlotID();
    support::AutoLock hold(lock_);
    const SoupSlotID slot(static_cast<int32_t>(CountLocked()));
    const char16_t* copy = AppendCopyLocked(text);
    if (copy == nullptr) return SoupSlotID();
    // Re-key an existing node to the new copy so that every index key is the string of
    // the slot it names; this needs no allocation.
    auto node = index_.extract(copy);
    if (!node.empty()) {
      node.key() = copy;
      node.mapped() = slot;
      index_.insert(std::move(node));
      return slot;
    }
    try {
      index_.emplace(copy, slot);
    } catch (const std::bad_alloc&) {
      PopLastLocked();
      return SoupSlotID();
    }
    return slot;
  }

 protected:
  bool IndexAllLocked() override {
    index_.clear();
    try {
      const size_t count = CountLocked();
      std::vector<int32_t> order(count);
      for (size_t slot = 0; slot < count; ++slot) order[slot] = static_cast<int32_t>(slot);
      const auto less = [this](int32_t a, int32_t b) { return Less()(StringLocked(a), StringLocked(b)); };
      // Equal texts end up side by side in slot order; the last of each run is indexed.
      std::stable_sort(order.begin(), order.end(), less);
      for (size_t i = 0; i < count; ++i) {
        if (i + 1 < count && !less(order[i], order[i + 1])) continue;
        index_.emplace_hint(index_.end(), StringLocked(order[i]), SoupSlotID(order[i]));
      }
    } catch (const std::bad_alloc&) {
      index_.clear();
      return false;
    }
    return true;
  }

 private:
  // Keys are the pool's own copies, the same pointers as in the string array.
  std::map<const char16_t*, SoupSlotID, Less> index_;
};

extern template class CStrSoupTmplt<LessSensitive>;

}  // namespace model
