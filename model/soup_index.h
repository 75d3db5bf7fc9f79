// SoupIndex: the lookup index of a string pool, from a text to the slot that holds it.
//
// An open-addressing hash table of (hash, slot) pairs; the texts themselves stay in the
// pool, which hands its string array to every call. Texts match when their UTF-16 code
// units are equal, which is the equality of the pool's LessSensitive order. Building the
// index over a loaded block is one pass in slot order with no sorting and no allocation per
// text; an equal text that comes later takes over the entry, so each text names its last
// slot.
//
// Not thread-safe: the pool calls it under its lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace model {

class SoupIndex {
 public:
  // The hash of a NUL-terminated text.
  static uint32_t Hash(const char16_t* text);

  // The slot of a text equal to text (whose hash is hash), or -1. strings is the pool's
  // string array, of which every slot in the index is an element.
  int32_t Find(const char16_t* text, uint32_t hash, const char16_t* const* strings) const;

  // Makes text strings[slot] (whose hash is hash) name slot, replacing the slot of an equal
  // text. False when memory runs out, the index then unchanged.
  bool Put(uint32_t hash, int32_t slot, const char16_t* const* strings);

  // Room for count texts without growing. False when memory runs out.
  bool Reserve(size_t count);

  void Clear();

 private:
  struct Entry {
    uint32_t hash = 0;
    int32_t slot = -1;  // -1: free
  };

  // Where text's entry is, or the free entry where it would go; the table is not empty.
  size_t Probe(const char16_t* text, uint32_t hash, const char16_t* const* strings) const;
  bool Rehash(size_t capacity);

  std::vector<Entry> entries_;  // a power of two in size, or empty
  size_t used_ = 0;
};

}  // namespace model
