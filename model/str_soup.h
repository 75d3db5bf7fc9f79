// CStrSoupTmplt<Less>: the string pool with its lookup index (soup_index.h), which finds
// the slot of a text. CStrSoupTmplt<LessSensitive> is the pool used throughout the model.
#pragma once

#include <cstdint>
#include <vector>

#include "model/base_soup.h"
#include "model/soup_index.h"

namespace model {

// Case-sensitive order of NUL-terminated UTF-16 strings: by the first unequal code unit
// as an unsigned 16-bit number, a string that ends first being the smaller. "PageSize"
// and "pagesize" are different strings. Two strings are equal in this order exactly when
// their code units are, which is the equality the index matches texts by.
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
    index_.Clear();
    CBaseSoup::Clear();
  }

  using CBaseSoup::Intern;

  // One hash of the text serves the search and the insertion.
  SoupSlotID Intern(const char16_t* text) override {
    if (text == nullptr) return SoupSlotID();
    const uint32_t hash = SoupIndex::Hash(text);
    support::AutoLock hold(lock_);
    return InternLocked(text, hash);
  }

  SoupSlotID Find(const char16_t* text) const override {
    if (text == nullptr) return SoupSlotID();
    const uint32_t hash = SoupIndex::Hash(text);
    support::AutoLock hold(lock_);
    if (!ExamineLocked()) return SoupSlotID();
    const int32_t found = index_.Find(hash, HoldsLocked(TextView{text, {}}));
    return found >= 0 ? SoupSlotID(found) : SoupSlotID();
  }

  // Interning under one hold of the pool's lock, for a writer that names thousands of
  // texts in a row. The lock does not nest: while a batch lives, the thread that made it
  // calls the pool only through the batch. Other threads wait for the batch to end.
  class Batch {
   public:
    explicit Batch(CStrSoupTmplt& pool) : pool_(pool), hold_(pool.lock_) {}
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // As the pool's Intern.
    SoupSlotID Intern(const char16_t* text) {
      if (text == nullptr) return SoupSlotID();
      return pool_.InternLocked(text, SoupIndex::Hash(text));
    }

    // Whether slot holds exactly text: how a writer checks an answer it was given before
    // for the same text without searching again. Nothing else adds a slot while the batch
    // lives, so a slot that Intern answered for a text stays its answer.
    bool Holds(SoupSlotID slot, const char16_t* text) const {
      return text != nullptr && slot.valid() && pool_.ExamineLocked() &&
             static_cast<size_t>(slot.value()) < pool_.CountLocked() &&
             SameText(pool_.ViewLocked(static_cast<size_t>(slot.value())), TextView{text, {}});
    }

   private:
    CStrSoupTmplt& pool_;
    support::AutoLock hold_;
  };

  // When an equal string is already indexed, the index moves to the new slot; the older
  // slot still resolves through GetString.
  SoupSlotID Add(const char16_t* text) override {
    if (text == nullptr) return SoupSlotID();
    const uint32_t hash = SoupIndex::Hash(text);
    support::AutoLock hold(lock_);
    if (!ExamineLocked()) return SoupSlotID();
    return AddLocked(text, hash);
  }

 protected:
  bool IndexAllLocked(const std::vector<uint32_t>& hashes) const override {
    const size_t count = CountLocked();
    if (!index_.Reset(count)) return false;
    // In slot order, so that a text held twice names its last slot.
    for (size_t slot = 0; slot < count; ++slot) {
      const auto holdsSame = [this, slot](int32_t other) {
        return SameText(ViewLocked(static_cast<size_t>(other)), ViewLocked(slot));
      };
      if (!index_.Put(hashes[slot], static_cast<int32_t>(slot), holdsSame)) {
        index_.Clear();
        return false;
      }
    }
    return true;
  }

 private:
  // The index's test of whether a slot holds text; the caller holds the lock.
  auto HoldsLocked(TextView text) const {
    return [this, text](int32_t slot) { return SameText(ViewLocked(static_cast<size_t>(slot)), text); };
  }

  // The slot of text (whose hash is hash), added if absent; the caller holds the lock.
  SoupSlotID InternLocked(const char16_t* text, uint32_t hash) {
    if (!ExamineLocked()) return SoupSlotID();
    const int32_t found = index_.Find(hash, HoldsLocked(TextView{text, {}}));
    if (found >= 0) return SoupSlotID(found);
    return AddLocked(text, hash);
  }

  // Appends a copy of text (whose hash is hash) as a new slot and indexes it; the caller
  // holds the lock.
  SoupSlotID AddLocked(const char16_t* text, uint32_t hash) {
    const SoupSlotID slot(static_cast<int32_t>(CountLocked()));
    if (AppendCopyLocked(text) == nullptr) return SoupSlotID();
    if (!index_.Put(hash, slot.value(), HoldsLocked(TextView{text, {}}))) {
      PopLastLocked();
      return SoupSlotID();
    }
    return slot;
  }

  // Built by ExamineLocked for a loaded pool, which a const search may call.
  mutable SoupIndex index_;
};

extern template class CStrSoupTmplt<LessSensitive>;

}  // namespace model
