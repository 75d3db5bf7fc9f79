#include "platform/mutex.h"

#include <cerrno>
#include <new>

namespace platform {
namespace {

// Robust, and process-shared when the memory is shared.
void InitRobustMutex(pthread_mutex_t* mutex, bool process_shared) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  if (process_shared) pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutex_init(mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

}  // namespace

Mutex::Mutex(std::u16string_view name) : mutex_(&private_) {
  if (!name.empty()) {
    shared_ = SharedMemory::Open(SharedMemory::Kind::kMutex, name, sizeof(pthread_mutex_t),
                                 [](void* memory) {
                                   InitRobustMutex(new (memory) pthread_mutex_t, true);
                                 });
  }
  if (shared_) {
    mutex_ = static_cast<pthread_mutex_t*>(shared_->data());
    created_ = shared_->created();
  } else {
    InitRobustMutex(&private_, false);
  }
}

Mutex::~Mutex() {
  // A shared mutex belongs to every process that has it open; the object goes when the
  // last one closes it.
  if (!shared_) pthread_mutex_destroy(&private_);
}

void Mutex::Lock() {
  int result = pthread_mutex_lock(mutex_);
  // The previous owner died holding the mutex: take it over as a plain acquisition.
  if (result == EOWNERDEAD) pthread_mutex_consistent(mutex_);
}

void Mutex::Unlock() { pthread_mutex_unlock(mutex_); }

}  // namespace platform
