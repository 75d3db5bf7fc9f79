#include "rpc/call_slots.h"

namespace rpc {

void CallSlots::SetLimit(unsigned limit) {
  limit_.store(limit > 0 ? limit : 1);
  std::lock_guard lock(mutex_);
  freed_.notify_all();
}

bool CallSlots::TryTake() {
  // One read-modify-write of the shared count, however many take at once (a
  // compare-and-swap loop retries under contention): a taker that finds the count at the
  // limit gives its increment back. That increment may make another taker find the count
  // full for a moment; each such taker tries again under mutex_ before it waits, so a
  // free slot is never left with nobody to take it.
  if (active_.fetch_add(1) < limit_.load()) return true;
  active_.fetch_sub(1);
  return false;
}

void CallSlots::Acquire() {
  if (TryTake()) return;
  std::unique_lock lock(mutex_);
  waiting_.fetch_add(1);
  freed_.wait(lock, [this] { return TryTake(); });
  waiting_.fetch_sub(1);
}

void CallSlots::Release() {
  active_.fetch_sub(1);
  if (waiting_.load() == 0) return;
  std::lock_guard lock(mutex_);
  freed_.notify_one();
}

}  // namespace rpc
