#include "session/lock_order.h"

#ifndef NDEBUG
#include <cassert>

namespace session {
namespace {

thread_local uint32_t heldLevels = 0;

uint32_t Bit(LockLevel level) { return 1u << static_cast<uint32_t>(level); }

}  // namespace

void LockOrderEnter(LockLevel level) {
  // Every bit at level or after it: a lock may only be taken before those.
  const uint32_t laterOrSame = ~(Bit(level) - 1);
  assert((heldLevels & laterOrSame) == 0 && "lock taken out of order");
  heldLevels |= Bit(level);
}

void LockOrderLeave(LockLevel level) { heldLevels &= ~Bit(level); }

uint32_t LockOrderHeld() { return heldLevels; }

}  // namespace session
#endif
