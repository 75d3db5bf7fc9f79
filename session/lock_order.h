// The order in which the service's locks may be held together: the registry mutex, the
// server lock, one configuration, a session's lock. No path takes a lock while holding
// one of the same or a later level, so no thread ever holds two configurations or two
// sessions at once.
//
// Debug builds check this on every thread: each lock taken through OrderedLock or
// LockOrderEnter records its level in a thread-local set, and taking a level while one at
// or after it is held aborts with an assertion. Release builds compile it all away.
#pragma once

#include <cstdint>

#include "support/auto_mutex.h"

namespace session {

enum class LockLevel : uint32_t {
  kRegistry = 0,
  kServer = 1,
  kConfiguration = 2,
  kSession = 3,
};

#ifndef NDEBUG
// Asserts that the calling thread holds no lock of level or a later one, then records
// level as held.
void LockOrderEnter(LockLevel level);
// Records level as no longer held by the calling thread.
void LockOrderLeave(LockLevel level);
// The levels the calling thread holds, one bit per level (for tests).
uint32_t LockOrderHeld();
#else
inline void LockOrderEnter(LockLevel) {}
inline void LockOrderLeave(LockLevel) {}
inline uint32_t LockOrderHeld() { return 0; }
#endif

// Holds an AutoMutex of a given level for the life of a scope, checking the order first.
class OrderedLock {
 public:
  OrderedLock(support::AutoMutex& mutex, LockLevel level) : mutex_(mutex), level_(level) {
    LockOrderEnter(level_);
    mutex_.Lock();
  }
  OrderedLock(const OrderedLock&) = delete;
  OrderedLock& operator=(const OrderedLock&) = delete;
  ~OrderedLock() {
    mutex_.Unlock();
    LockOrderLeave(level_);
  }

 private:
  support::AutoMutex& mutex_;
  const LockLevel level_;
};

}  // namespace session
