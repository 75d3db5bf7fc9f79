// Events as kernel event objects behave: a manual-reset event stays signalled until
// Reset() and releases every waiter; an auto-reset event releases one waiter per Set()
// and turns unsignalled again as that waiter passes.
//
// Set() wakes waiters while holding the event's own mutex, so a waiter that returns from
// Wait() may destroy the event at once: the setter no longer touches it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

class Event {
 public:
  explicit Event(bool manual_reset, bool signalled = false)
      : manual_reset_(manual_reset), signalled_(signalled) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();

  // Waits without time limit.
  void Wait();
  // Waits at most milliseconds; true when the event was signalled, false on time-out.
  bool WaitFor(uint32_t milliseconds);

 private:
  const bool manual_reset_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_;  // guarded by mutex_
};

}  // namespace platform
