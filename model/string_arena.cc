/*
 * Carves UTF-16 storage from the newest chunk by advancing used_, adding a chunk when the rest is
 * too short.
 */
#include "model/string_arena.h"

#include <algorithm>
#include <new>

namespace model {

char16_t* StringArena::Allocate(size_t units) {
  if (capacity_ - used_ < units) {
    // Chunk sizes double between the two limits, but a request above that gets a chunk of exactly
    // its own size.
    const size_t next = std::min(kLargestChunk, std::max(kFirstChunk, 2 * capacity_));
    if (!AddChunk(std::max(next, units))) return nullptr;
  }
  char16_t* text = chunks_.back().get() + used_;
  used_ += units;
  return text;
}

void StringArena::ShrinkLast(size_t units) { used_ -= std::min(units, used_); }

void StringArena::Clear() {
  chunks_.clear();
  used_ = 0;
  capacity_ = 0;
}

bool StringArena::AddChunk(size_t units) {
  std::unique_ptr<char16_t[]> chunk(new (std::nothrow) char16_t[units]);
  if (chunk == nullptr) return false;
  try {
    chunks_.push_back(std::move(chunk));
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Reset only once the chunk is stored, so a failed allocation leaves the current one usable.
  used_ = 0;
  capacity_ = units;
  return true;
}

}  // namespace model
