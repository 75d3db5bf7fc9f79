// CStrSoupTmplt<Less>: the string pool with its lookup index, an ordered map from each
// string to its slot. CStrSoupTmplt<LessSensitive> is the pool used throughout the model.
#pragma once

#include <cstdint>
#include <map>
#include <new>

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

 private:
  // Keys are the pool's own copies, the same pointers as in the string array.
  std::map<const char16_t*, SoupSlotID, Less> index_;
};

extern template class CStrSoupTmplt<LessSensitive>;

}  // namespace model
