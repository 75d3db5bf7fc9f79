#include "model/soup_index.h"

#include <new>

namespace model {
namespace {

bool SameText(const char16_t* a, const char16_t* b) {
  while (*a != u'\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// The table is kept at most three quarters full, so a probe ends soon on a free entry.
bool Crowded(size_t used, size_t capacity) { return 4 * used > 3 * capacity; }

}  // namespace

uint32_t SoupIndex::Hash(const char16_t* text) {
  // FNV-1a over the code units.
  uint32_t hash = 2166136261u;
  for (; *text != u'\0'; ++text) hash = (hash ^ static_cast<uint16_t>(*text)) * 16777619u;
  return hash;
}

size_t SoupIndex::Probe(const char16_t* text, uint32_t hash, const char16_t* const* strings) const {
  const size_t mask = entries_.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const Entry& entry = entries_[at];
    if (entry.slot < 0 || (entry.hash == hash && SameText(strings[entry.slot], text))) return at;
  }
}

int32_t SoupIndex::Find(const char16_t* text, uint32_t hash, const char16_t* const* strings) const {
  if (entries_.empty()) return -1;
  return entries_[Probe(text, hash, strings)].slot;
}

bool SoupIndex::Put(uint32_t hash, int32_t slot, const char16_t* const* strings) {
  if ((entries_.empty() || Crowded(used_ + 1, entries_.size())) &&
      !Rehash(entries_.empty() ? 16 : 2 * entries_.size())) {
    return false;
  }
  Entry& entry = entries_[Probe(strings[slot], hash, strings)];
  if (entry.slot < 0) ++used_;
  entry.hash = hash;
  entry.slot = slot;
  return true;
}

bool SoupIndex::Reserve(size_t count) {
  size_t capacity = entries_.empty() ? 16 : entries_.size();
  while (Crowded(count, capacity)) capacity *= 2;
  return capacity == entries_.size() || Rehash(capacity);
}

void SoupIndex::Clear() {
  entries_.clear();
  entries_.shrink_to_fit();
  used_ = 0;
}

// Moves every entry into a table of capacity entries. The texts in the table are distinct,
// so an entry goes to the first free place from its hash, with no text compared.
bool SoupIndex::Rehash(size_t capacity) {
  std::vector<Entry> grown;
  try {
    grown.resize(capacity);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const size_t mask = capacity - 1;
  for (const Entry& entry : entries_) {
    if (entry.slot < 0) continue;
    size_t at = entry.hash & mask;
    while (grown[at].slot >= 0) at = (at + 1) & mask;
    grown[at] = entry;
  }
  entries_.swap(grown);
  return true;
}

}  // namespace model
