/*
 * One flag under one mutex carries the signal, and the waits test it through a predicate, so a
 * Set() made before the wait is kept and a spurious wake-up goes back to sleep.
 */
#include "platform/event.h"

#include <chrono>

namespace platform {

void Event::Set() {
  std::lock_guard<std::mutex> lock(mutex_);
  signalled_ = true;
  if (manual_reset_) {
    changed_.notify_all();
  } else {
    changed_.notify_one();
  }
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  signalled_ = false;
}

void Event::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return signalled_; });
  if (!manual_reset_) signalled_ = false;
}

bool Event::WaitFor(uint32_t milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                         [this] { return signalled_; })) {
    return false;
  }
  // Cleared under the lock that tested it, so two waiters cannot pass on one Set().
  if (!manual_reset_) signalled_ = false;
  return true;
}

}  // namespace platform
