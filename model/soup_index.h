// SoupIndex: the lookup index of a string pool, from a text to the slot that holds it.
//
// An open-addressing hash table of (hash, slot) pairs; the texts themselves stay in the
// pool, which hands every call a test of whether a slot holds the text in question. Texts
// match when their UTF-16 code units are equal, which is the equality of the pool's
// LessSensitive order; the hash is over the code units too, so an ASCII text hashes alike
// as bytes. Building the
// index over a loaded block is one pass in slot order with no sorting and no allocation per
// text; an equal text that comes later takes over the entry, so each text names its last
// slot.
//
// Not thread-safe: the pool calls it under its lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace model {

class SoupIndex {
 public:
  // The hash of a NUL-terminated text.
  static uint32_t Hash(const char16_t* text);
  // The hash of the text at the start of room, which ends at its first NUL, each byte taken
  // as the code unit of its value: the hash of the text's UTF-16 form when it is ASCII.
  // Room with no NUL holds the empty text. *length receives the text's length in bytes and
  // *ascii whether every byte is below 0x80. Reads nothing outside room.
  static uint32_t HashText(std::string_view room, size_t* length, bool* ascii);

  // The slot of the text whose hash is hash, or -1; holds(slot) tells whether slot holds
  // that text.
  template <typename Holds>
  int32_t Find(uint32_t hash, Holds holds) const {
    return entries_.empty() ? -1 : entries_[Probe(hash, holds)].slot;
  }

  // Makes the text whose hash is hash name slot, replacing the slot of an equal text, which
  // holds(other slot) recognises. False when memory runs out, the index then unchanged.
  template <typename Holds>
  bool Put(uint32_t hash, int32_t slot, Holds holds) {
    if ((entries_.empty() || Crowded(used_ + 1, entries_.size())) &&
        !Rehash(entries_.empty() ? kSmallest : 2 * entries_.size())) {
      return false;
    }
    Entry& entry = entries_[Probe(hash, holds)];
    if (entry.slot < 0) ++used_;
    entry.hash = hash;
    entry.slot = slot;
    return true;
  }

  // Empties the index and makes room for count texts without growing. False when memory
  // runs out, the index then empty.
  bool Reset(size_t count);

  void Clear();

 private:
  struct Entry {
    uint32_t hash = 0;
    int32_t slot = -1;  // -1: free
  };

  static constexpr size_t kSmallest = 16;

  // The table is kept at most three quarters full, so a probe ends soon on a free entry.
  static bool Crowded(size_t used, size_t capacity) { return 4 * used > 3 * capacity; }

  // The first place to look for a text: the high bits of its hash scaled to the capacity,
  // which need not be a power of two, so that a loaded pool's table is just big enough.
  static size_t Home(uint32_t hash, size_t capacity) {
    return static_cast<size_t>((uint64_t{hash} * capacity) >> 32);
  }

  // Where the text's entry is, or the free entry where it would go; the table is not
  // empty.
  template <typename Holds>
  size_t Probe(uint32_t hash, Holds holds) const {
    const size_t capacity = entries_.size();
    for (size_t at = Home(hash, capacity);;) {
      const Entry& entry = entries_[at];
      if (entry.slot < 0 || (entry.hash == hash && holds(entry.slot))) return at;
      if (++at == capacity) at = 0;
    }
  }

  bool Rehash(size_t capacity);

  std::vector<Entry> entries_;  // empty, or at least kSmallest entries
  size_t used_ = 0;
};

}  // namespace model
