// A mutex with the behaviour of a kernel mutex object: unnamed ones serve the threads of
// one process, named ones every process that opens the same name.
//
// Both are robust pthread mutexes: when the holder dies (its thread ends or its process
// is killed) the next Lock() still acquires the mutex and makes it consistent again, just
// as a wait on an abandoned kernel mutex succeeds. A named mutex lives in a shared-memory
// object (see shared_memory.h) and therefore exists exactly as long as some process has it
// open; created() reports whether this object brought it into existence.
//
// Lock() and Unlock() must be paired on one thread; there is no recursion.
#pragma once

#include <pthread.h>

#include <memory>
#include <string_view>

#include "platform/shared_memory.h"

namespace platform {

class Mutex {
 public:
  // An empty name makes an unnamed mutex. If the named object cannot be opened (the name
  // belongs to another user, shared memory is unavailable), the mutex falls back to a
  // private one, so threads of this process are still excluded; created() is then true.
  explicit Mutex(std::u16string_view name = {});
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  ~Mutex();

  // False only when a named mutex of this name existed already.
  bool created() const { return created_; }

  // Waits without time limit. A mutex abandoned by a dead owner counts as acquired.
  void Lock();
  void Unlock();

 private:
  std::unique_ptr<SharedMemory> shared_;  // holds the mutex when named
  pthread_mutex_t private_;               // the mutex when unnamed
  pthread_mutex_t* mutex_;
  bool created_ = true;
};

}  // namespace platform
