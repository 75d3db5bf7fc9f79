/*
 * Walks the forest once, adding up the full record size while writing the entries that fit. The
 * running total doubles as the write offset, so a call with a null buffer yields the size for a
 * second, filling call. The entry count is rewritten after each entry and so matches what the
 * buffer holds.
 */
#include "model/opt_constraints.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace model {
namespace {

constexpr uint16_t kConstraintRecordType = 11;
constexpr uint32_t kHeadSize = 6;
constexpr uint32_t kEntryHeadSize = 10;
constexpr uint32_t kPairSize = 8;
constexpr size_t kMaxPairs = 32767;

// Little-endian writes into a buffer whose room the caller has checked.
void Put16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutSlot(uint8_t* at, SoupSlotID slot) { Put32(at, static_cast<uint32_t>(slot.value())); }

}  // namespace

uint32_t SerializeConstraints(const ConstraintForest& forest, void* buffer, uint32_t size) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  if (out != nullptr && size >= kHeadSize) {
    // Clears the count as well, so it reads 0 when no entry fits.
    std::memset(out, 0, std::min<uint32_t>(size, 24));
    Put16(out, kConstraintRecordType);
  }
  uint64_t running = kHeadSize;
  uint32_t written = 0;
  for (const auto& [key, entry] : forest) {
    if (!entry.options || entry.options->empty()) continue;
    const size_t n = std::min(entry.options->size(), kMaxPairs);
    const uint64_t at = running;
    // Grows even when the entry is not written, so after one overrun no later entry fits and the
    // written ones stay contiguous. An entry with 2 pairs adds 10 + 8 * 2 = 26 bytes.
    running += kEntryHeadSize + kPairSize * uint64_t{n};
    if (out == nullptr || running > size) continue;
    uint8_t* p = out + at;
    Put16(p, static_cast<uint16_t>(n));
    PutSlot(p + 2, key.first);
    PutSlot(p + 6, key.second);
    p += kEntryHeadSize;
    for (size_t i = 0; i < n; ++i, p += kPairSize) {
      PutSlot(p, (*entry.options)[i].first);
      PutSlot(p + 4, (*entry.options)[i].second);
    }
    Put32(out + 2, ++written);
  }
  if (running > std::numeric_limits<uint32_t>::max()) return 0;
  return static_cast<uint32_t>(running);
}

}  // namespace model
