// CBiDiOperation: one queued request of a printer session: the request bits it asks for
// and an event that is signalled once the session's worker has run them (successfully or
// not; success shows only in the session's done mask).
//
// The session owns its queued operations. The mask never changes; `signalled` mirrors
// the event and is read and written under the session lock only, so the worker can tell
// which operations are still waiting without touching the event.
#pragma once

#include <cstdint>

#include "platform/event.h"

namespace session {

class CBiDiOperation {
 public:
  explicit CBiDiOperation(uint32_t mask) : mask_(mask) {}
  CBiDiOperation(const CBiDiOperation&) = delete;
  CBiDiOperation& operator=(const CBiDiOperation&) = delete;
  virtual ~CBiDiOperation() = default;

  uint32_t mask() const { return mask_; }
  // True when the operation's mask lies within mask.
  bool WithinMask(uint32_t mask) const { return (mask_ & ~mask) == 0; }

  // Under the session lock.
  bool signalled() const { return signalled_; }
  void Signal() {
    signalled_ = true;
    done_.Set();
  }

  // Waits without time limit for Signal; never called with the session lock held.
  void Wait() { done_.Wait(); }

 private:
  const uint32_t mask_;
  bool signalled_ = false;
  platform::Event done_{/*manual_reset=*/true};
};

}  // namespace session
