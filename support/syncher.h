// Syncher<T>: a shared object together with the unnamed AutoMutex that guards it. Its
// users lock mutex() around every use of instance(). An empty Syncher (made from null)
// has no mutex to offer either, so its users see at once that there is nothing to guard.
//
// The Syncher owns the instance and destroys it (through T's virtual destructor, where T
// is a base class) when it is destroyed itself.
#pragma once

#include <memory>

#include "support/auto_mutex.h"

namespace support {

template <typename T>
class Syncher {
 public:
  explicit Syncher(std::unique_ptr<T> instance)
      : instance_(std::move(instance)), mutex_pointer_(instance_ ? &mutex_ : nullptr) {}
  Syncher(const Syncher&) = delete;
  Syncher& operator=(const Syncher&) = delete;
  virtual ~Syncher() = default;

  // The instance, or null for an empty Syncher.
  T* instance() const { return instance_.get(); }
  // The mutex that guards the instance, or null for an empty Syncher.
  AutoMutex* mutex() const { return mutex_pointer_; }

 private:
  std::unique_ptr<T> instance_;
  AutoMutex mutex_;
  AutoMutex* const mutex_pointer_;
};

}  // namespace support
