#include "rpc/call_slots.h"

namespace rpc {

void CallSlots::SetLimit(unsigned limit) {
  limit_.store(limit > 0 ? limit : 1);
  std::lock_guard lock(mutex_);
  freed_.notify_all();
}

bool CallSlots::TryTake() {
  unsigned active = active_.load();
  while (active < limit_.load()) {
    if (active_.compare_exchange_weak(active, active + 1)) return true;
  }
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
