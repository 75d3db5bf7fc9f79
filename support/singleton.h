// Singleton<T>: the one way process-wide singletons are made. The instance is created on
// first use under a QueuedLock of its own, so exactly one thread constructs it while any
// others that ask at the same time wait their turn, and it is destroyed at process exit.
//
//   Registry* registry = support::Singleton<Registry>::Get(
//       [&] { return std::make_unique<Registry>(name); });
//
// make runs only while the instance does not exist; a later call's make is ignored.
#pragma once

#include <cstdlib>
#include <memory>

#include "support/queued_lock.h"

namespace support {

template <typename T>
class Singleton {
 public:
  // Returns the instance, first creating it with make (a callable returning
  // std::unique_ptr<T>) when it does not exist. When make returns null or throws, the
  // instance stays absent: this call returns null (or passes the exception on) and a
  // later call tries again.
  template <typename Make>
  static T* Get(Make&& make) {
    QueuedLockHolder hold(lock_);
    if (!constructed_) {
      constructed_ = true;
      try {
        instance_ = make().release();
      } catch (...) {
        constructed_ = false;
        throw;
      }
      if (!instance_) {
        constructed_ = false;
        return nullptr;
      }
      if (!exit_registered_) exit_registered_ = std::atexit(&DestroyAtExit) == 0;
    }
    return instance_;
  }

 private:
  // Takes the instance out under the lock, then destroys it outside, so its destructor
  // may use other singletons.
  static void DestroyAtExit() {
    T* instance;
    {
      QueuedLockHolder hold(lock_);
      instance = instance_;
      instance_ = nullptr;
      constructed_ = false;
    }
    delete instance;
  }

  static constinit inline QueuedLock lock_;
  static constinit inline bool constructed_ = false;      // guarded by lock_
  static constinit inline bool exit_registered_ = false;  // guarded by lock_
  static constinit inline T* instance_ = nullptr;         // guarded by lock_
};

}  // namespace support
