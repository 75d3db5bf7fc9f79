// The server-wide limit on concurrent calls: a counting gate. A call that finds every slot
// taken waits for one (it is never refused), in arrival order of the wake-ups the
// condition variable gives. The counts are observable for diagnostics and tests.
#pragma once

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

  unsigned active() const;
  unsigned waiting() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  unsigned limit_;
  unsigned active_ = 0;
  unsigned waiting_ = 0;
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
