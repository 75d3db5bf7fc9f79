// AutoMutex: the mutex every lock of the system is built on, unnamed for the threads of
// one process or named for every process that opens the same name. AutoLock holds one for
// the life of a scope.
//
// An AutoMutex records the thread that holds it through this object. That thread passes
// Lock() again without waiting, but there is no recursion count in the object: the first
// Unlock() releases what this object holds. Code that holds a mutex and calls something
// that takes it unlocks first and locks again afterwards. Underneath, the mutex counts per
// thread like a kernel mutex (see platform/mutex.h): a thread that holds a named mutex
// through one AutoMutex and locks another of the same name passes at once, and the mutex
// is free again when both have unlocked. Unlock() by a thread that does not hold the
// mutex through this object changes nothing. A mutex whose owner died (thread ended,
// process killed) is acquired by the next Lock() as if it had been released.
//
// A named mutex that cannot be opened is not silently replaced: ok() is false, and Lock()
// returns false. Such an object still keeps the threads that lock it apart (it falls back
// to a mutex of its own), but it excludes no other process.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/mutex.h"

namespace support {

class AutoMutex {
 public:
  // Unnamed when name is null or empty. Not owned by anyone after construction.
  explicit AutoMutex(const char16_t* name = nullptr);
  AutoMutex(const AutoMutex&) = delete;
  AutoMutex& operator=(const AutoMutex&) = delete;
  // Closes the mutex, releasing it first when the destroying thread holds it.
  virtual ~AutoMutex();

  // Waits without time limit unless the calling thread already holds the mutex through
  // this object, then records the calling thread as the owner. False when the named
  // mutex could not be opened (see above).
  bool Lock();
  // When the calling thread is the recorded owner: clears the owner and releases the mutex
  // once. Otherwise nothing.
  void Unlock();

  // 1 when this object created the mutex, 0 when a named mutex of that name existed.
  uint32_t created() const { return created_; }
  // False when a named mutex could not be opened; error() then says why (a last-error
  // code, platform/last_error.h).
  bool ok() const { return mutex_.ok(); }
  uint32_t error() const { return mutex_.error(); }

 private:
  platform::Mutex mutex_;
  std::atomic<uint32_t> owner_{0};  // thread id of the holder, 0 when none
  uint32_t created_;
};

// Locks an AutoMutex for the life of the scope.
class AutoLock {
 public:
  explicit AutoLock(AutoMutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;
  virtual ~AutoLock() { mutex_.Unlock(); }

 private:
  AutoMutex& mutex_;
};

}  // namespace support
