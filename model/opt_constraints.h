// Option constraints: for each option of a key, the key/option pairs that it excludes.
// A ConstraintForest maps a constrained pair (key slot, option slot) to its key slot
// again (the key data) and to the list of excluded pairs, COptConstraints, in the order
// they were added (duplicates allowed). An option slot of -1 stands for every option of
// the key. Pairs order by key slot, then option slot.
#pragma once

#include <cstdint>
#include <utility>

#include "model/key_forest.h"
#include "model/soup_slot_id.h"

namespace model {

class COptConstraints : public std::pair<SoupSlotID, SoupSlotID> {
 public:
  COptConstraints() = default;
  COptConstraints(SoupSlotID key, SoupSlotID option) : pair(key, option) {}
  COptConstraints(const COptConstraints&) = default;
  COptConstraints& operator=(const COptConstraints&) = default;
  virtual ~COptConstraints() = default;

  int32_t flags = 0;  // always 0; not serialized
};

using ConstraintKey = std::pair<SoupSlotID, SoupSlotID>;
using ConstraintForest = KeyForest<ConstraintKey, SoupSlotID, COptConstraints>;

// The constraint record (type 11) of a forest, little-endian:
//   0  u16  record type 11
//   2  u32  number of entries written
//   6  the entries in the forest's key order, each
//        0  i16  n, the number of excluded pairs
//        2  i32  key slot      6  i32  option slot
//        10 n x (i32 key slot, i32 option slot), in list order
// Entries without excluded pairs are left out. At most 32767 pairs of an entry fit the
// count; an entry with more is written with its first 32767.
//
// Size-then-fill: returns the size of the whole record (6 for an empty forest), whatever
// buffer is given. With a buffer of at least 6 bytes the head is written, then every
// entry that fits wholly inside size, in order, each counted at offset 2. Returns 0 when
// the record would not fit in 32 bits.
uint32_t SerializeConstraints(const ConstraintForest& forest, void* buffer, uint32_t size);

}  // namespace model
