#include "model/soup_index.h"

#include <new>

namespace model {

namespace {

// FNV-1a over the code units.
constexpr uint32_t kHashStart = 2166136261u;
constexpr uint32_t kHashFactor = 16777619u;

}  // namespace

uint32_t SoupIndex::Hash(const char16_t* text) {
  uint32_t hash = kHashStart;
  for (; *text != u'\0'; ++text) hash = (hash ^ static_cast<uint16_t>(*text)) * kHashFactor;
  return hash;
}

uint32_t SoupIndex::Hash(std::string_view bytes, bool* ascii) {
  uint32_t hash = kHashStart;
  unsigned char all = 0;
  for (const char byte : bytes) {
    all |= static_cast<unsigned char>(byte);
    hash = (hash ^ static_cast<unsigned char>(byte)) * kHashFactor;
  }
  *ascii = all < 0x80;
  return hash;
}

bool SoupIndex::Reserve(size_t count) {
  size_t capacity = entries_.empty() ? kSmallest : entries_.size();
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
