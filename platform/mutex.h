// A mutex with the behaviour of a kernel mutex object: unnamed ones serve the threads of
// one process, named ones every process of the user that opens the same name.
//
// Both are robust pthread mutexes: when the holder dies (its thread ends or its process
// is killed) the next Lock() still acquires the mutex and makes it consistent again, just
// as a wait on an abandoned kernel mutex succeeds. A named mutex lives in a shared-memory
// object (see shared_memory.h, which also says how names are kept per user) and therefore
// exists exactly as long as some process has it open; created() reports whether this
// object brought it into existence.
//
// Ownership is per thread and recursive across every Mutex of one name in the process,
// like a kernel mutex reached through several handles: the owning thread passes Lock()
// again at once, and the mutex is released when it has called Unlock() as often as Lock().
// Unlock() by a thread that does not own the mutex changes nothing.
//
// A process maps each name once, shared by all of its Mutex objects of that name, and
// keeps the mapping for as long as a Mutex of the name is open or a thread holds or waits
// for it. The kernel finds a dead holder's robust mutexes through the holder's own list of
// addresses, so the mapping must outlive every hold: closing the last Mutex while another
// thread holds the mutex keeps the mapping, and the death of that thread or its process
// then abandons the mutex as it should.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

class Mutex {
 public:
  // An empty name makes an unnamed mutex. When the named object cannot be opened (no file
  // descriptor left, a file of that name owned by another user, ...), ok() is false and
  // error() tells why.
  explicit Mutex(std::u16string_view name = {});
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  // Closes this Mutex. A hold of a named mutex stays with its thread (see above); an
  // unnamed mutex that the calling thread holds is released first, as nothing else could
  // ever release it.
  ~Mutex();

  // False when a named mutex could not be opened.
  bool ok() const { return error_ == 0; }
  // The last error of the failed open (platform/last_error.h), 0 when ok().
  uint32_t error() const { return error_; }
  // False only when a named mutex of this name existed already.
  bool created() const { return created_; }

  // Waits without time limit. A mutex abandoned by a dead owner counts as acquired.
  // Returns true when the mutex is held. A Mutex that is not ok() serves as a mutex of its
  // own for the threads of this process, so that code that ignores the failure still
  // keeps its threads apart, but it excludes no other process: its Lock() takes that
  // private mutex and returns false.
  bool Lock();
  // Releases one Lock() of the calling thread; false (and nothing changes) when the
  // calling thread does not hold the mutex.
  bool Unlock();

 private:
  class Core;

  Core* core_;  // the name's core in the process table (named), or owned (otherwise)
  bool named_ = false;  // core_ belongs to the process table
  uint32_t error_ = 0;
  bool created_ = true;
};

}  // namespace platform
