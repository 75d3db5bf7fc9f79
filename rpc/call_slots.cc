#include "rpc/call_slots.h"

#include <algorithm>
#include <new>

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

bool CallSlots::TakeOverIdleLocked() {
  for (Keeper* keeper : keepers_) {
    int idle = Keeper::kIdle;
    // The slot changes hands: the count stays as it is.
    if (keeper->state_.compare_exchange_strong(idle, Keeper::kNone)) return true;
  }
  return false;
}

void CallSlots::Acquire() {
  if (TryTake()) return;
  std::unique_lock lock(mutex_);
  waiting_.fetch_add(1);
  freed_.wait(lock, [this] { return TryTake() || TakeOverIdleLocked(); });
  waiting_.fetch_sub(1);
}

void CallSlots::Release() {
  active_.fetch_sub(1);
  if (waiting_.load() == 0) return;
  std::lock_guard lock(mutex_);
  freed_.notify_one();
}

CallSlots::Keeper::Keeper(CallSlots& slots) : slots_(slots) {
  std::lock_guard lock(slots_.mutex_);
  try {
    slots_.keepers_.push_back(this);
    registered_ = true;
  } catch (const std::bad_alloc&) {
    // Unregistered, its slot could not be taken over: it keeps none (see Leave).
  }
}

CallSlots::Keeper::~Keeper() {
  Drop();
  if (!registered_) return;
  std::lock_guard lock(slots_.mutex_);
  slots_.keepers_.erase(std::find(slots_.keepers_.begin(), slots_.keepers_.end(), this));
}

void CallSlots::Keeper::Enter() {
  int idle = kIdle;
  if (state_.compare_exchange_strong(idle, kRunning)) return;
  slots_.Acquire();
  state_.store(kRunning);
}

void CallSlots::Keeper::Leave() {
  state_.store(kIdle);
  if (!registered_ || slots_.waiting_.load() > 0) Drop();
}

void CallSlots::Keeper::Drop() {
  int idle = kIdle;
  if (state_.compare_exchange_strong(idle, kNone)) slots_.Release();
}

}  // namespace rpc
