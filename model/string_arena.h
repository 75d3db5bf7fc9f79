// StringArena: the storage of a string pool's texts. Texts are laid one after another in a
// few large chunks instead of one allocation each, so a pool of thousands of keywords costs
// a handful of allocations and no per-string allocator overhead.
//
// Ownership: the arena owns its chunks. A pointer that Allocate returned stays valid, and
// its contents unmoved, until Clear or destruction: chunks are never grown in place.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace model {

class StringArena {
 public:
  StringArena() = default;
  StringArena(const StringArena&) = delete;
  StringArena& operator=(const StringArena&) = delete;

  // Room for units code units, uninitialised; null when memory runs out (the arena then
  // unchanged). units must be at least 1.
  char16_t* Allocate(size_t units);

  // Returns the last units code units of the latest allocation, which its owner did not
  // need, to the arena.
  void ShrinkLast(size_t units);

  // Frees every chunk.
  void Clear();

 private:
  // Code units of the first chunk; later chunks double, up to kLargestChunk, and are never
  // smaller than what they are made for.
  static constexpr size_t kFirstChunk = 256;
  static constexpr size_t kLargestChunk = 32768;

  bool AddChunk(size_t units);

  std::vector<std::unique_ptr<char16_t[]>> chunks_;
  size_t used_ = 0;      // units handed out from the last chunk
  size_t capacity_ = 0;  // units of the last chunk
};

}  // namespace model
