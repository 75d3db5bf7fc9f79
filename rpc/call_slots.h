// The server-wide limit on concurrent calls: a counting gate. A call that finds a slot free
// takes it without a lock (calls on many connections at once would otherwise meet on one
// mutex twice per call); a call that finds every slot taken waits for one (it is never
// refused), and may be overtaken by a call that comes when a slot has just been freed. The
// counts are observable for diagnostics and tests.
//
// A thread that serves one connection's calls in a row keeps its slot between them through
// a Keeper, so that those calls touch no count that every call shares. While it waits for
// the connection's next call, the kept slot is idle, and a call that finds no slot free
// takes an idle kept slot over instead of waiting: a kept slot never holds a call up.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace rpc {

class CallSlots {
 public:
  class Keeper;

  explicit CallSlots(unsigned limit) : limit_(limit > 0 ? limit : 1) {}
  CallSlots(const CallSlots&) = delete;
  CallSlots& operator=(const CallSlots&) = delete;

  void SetLimit(unsigned limit);
  void Acquire();
  void Release();

  // Slots taken: by running calls, and kept ones.
  unsigned active() const { return active_.load(); }
  unsigned waiting() const { return waiting_.load(); }

 private:
  // Takes a slot if one is free.
  bool TryTake();
  // Takes an idle kept slot over; under mutex_.
  bool TakeOverIdleLocked();

  // A waiter counts itself in waiting_ before it looks for a slot under mutex_, and a
  // releaser frees its slot before it looks at waiting_ (both sequentially consistent):
  // either the waiter sees the free slot, or the releaser sees the waiter and wakes it
  // under mutex_. A keeper whose call ends marks its slot idle before it looks at
  // waiting_ in the same way, so a waiter either finds the idle slot or is handed it.
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<Keeper*> keepers_;  // guarded by mutex_
  std::atomic<unsigned> limit_;
  std::atomic<unsigned> active_{0};
  std::atomic<unsigned> waiting_{0};
};

// One thread's kept slot. Enter, Leave and Drop are its thread's alone; the keeper must
// not be destroyed inside a call (between Enter and Leave).
class CallSlots::Keeper {
 public:
  explicit Keeper(CallSlots& slots);
  ~Keeper();
  Keeper(const Keeper&) = delete;
  Keeper& operator=(const Keeper&) = delete;

  // Holds a slot for a call: the kept one when it is still there (nobody took it over),
  // else one taken as Acquire takes it.
  void Enter();
  // The call is over: the slot stays kept, idle, unless a call waits for one; then it is
  // given back at once.
  void Leave();
  // Gives a kept slot back: its thread stops serving the connection.
  void Drop();

 private:
  friend class CallSlots;
  enum State : int { kNone, kIdle, kRunning };

  CallSlots& slots_;
  bool registered_ = false;  // in slots_.keepers_, where waiting calls look for idle slots
  std::atomic<int> state_{kNone};
};

// Holds one slot for the life of a call: the keeper's when there is one.
class CallSlot {
 public:
  explicit CallSlot(CallSlots& slots, CallSlots::Keeper* keeper = nullptr)
      : slots_(slots), keeper_(keeper) {
    if (keeper_) {
      keeper_->Enter();
    } else {
      slots_.Acquire();
    }
  }
  ~CallSlot() {
    if (keeper_) {
      keeper_->Leave();
    } else {
      slots_.Release();
    }
  }
  CallSlot(const CallSlot&) = delete;
  CallSlot& operator=(const CallSlot&) = delete;

 private:
  CallSlots& slots_;
  CallSlots::Keeper* keeper_;
};

}  // namespace rpc
