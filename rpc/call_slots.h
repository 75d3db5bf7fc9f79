// The server-wide limit on concurrent calls: a counting gate. A call that finds a slot free
// takes it without a lock (calls on many connections at once would otherwise meet on one
// mutex twice per call); a call that finds every slot taken waits for one (it is never
// refused), and may be overtaken by a call that comes when a slot has just been freed. The
// counts are observable for diagnostics and tests.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace rpc {

class CallSlots {
 public:
  explicit CallSlots(unsigned limit) : limit_(limit > 0 ? limit : 1) {}
  CallSlots(const CallSlots&) = delete;
  CallSlots& operator=(const CallSlots&) = delete;

  void SetLimit(unsigned limit);
  void Acquire();
  void Release();

  unsigned active() const { return active_.load(); }
  unsigned waiting() const { return waiting_.load(); }

 private:
  // Takes a slot if one is free.
  bool TryTake();

  // A waiter counts itself in waiting_ before it looks for a slot under mutex_, and a
  // releaser frees its slot before it looks at waiting_ (both sequentially consistent):
  // either the waiter sees the free slot, or the releaser sees the waiter and wakes it
  // under mutex_.
  std::mutex mutex_;
  std::condition_variable freed_;
  std::atomic<unsigned> limit_;
  std::atomic<unsigned> active_{0};
  std::atomic<unsigned> waiting_{0};
};

// Holds one slot for the life of a call.
class CallSlot {
 public:
  explicit CallSlot(CallSlots& slots) : slots_(slots) { slots_.Acquire(); }
  ~CallSlot() { slots_.Release(); }
  CallSlot(const CallSlot&) = delete;
  CallSlot& operator=(const CallSlot&) = delete;

 private:
  CallSlots& slots_;
};

}  // namespace rpc
