/*
 * A counting gate on one mutex: Acquire blocks until active_ is below limit_, and Release gives
 * the slot back and wakes one waiter.
 */
#include "rpc/call_slots.h"

namespace rpc {

void CallSlots::SetLimit(unsigned limit) {
  std::lock_guard lock(mutex_);
  limit_ = limit > 0 ? limit : 1;
  // A raised limit may open several slots at once.
  freed_.notify_all();
}

void CallSlots::Acquire() {
  std::unique_lock lock(mutex_);
  ++waiting_;
  freed_.wait(lock, [this] { return active_ < limit_; });
  --waiting_;
  ++active_;
}

void CallSlots::Release() {
  std::lock_guard lock(mutex_);
  --active_;
  freed_.notify_one();
}

unsigned CallSlots::active() const {
  std::lock_guard lock(mutex_);
  return active_;
}

unsigned CallSlots::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

}  // namespace rpc
