#include "platform/mutex.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

#include "platform/last_error.h"
#include "platform/shared_memory.h"
#include "platform/thread.h"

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

// The mutex proper with its owner record. A named core is shared by every Mutex of its
// name in the process and lives in the process table while it has references: one per
// open Mutex and one per thread that holds or waits for it. An unnamed core belongs to
// its Mutex alone.
class Mutex::Core {
 public:
  // A private mutex of this process.
  Core() : mutex_(&private_) { InitRobustMutex(&private_, false); }
  ~Core() {
    if (!memory_) pthread_mutex_destroy(&private_);
  }
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // The core of name with a new reference, opening the shared object when the process
  // has none for the name yet; null, with the last error set, when it cannot be opened.
  static Core* OpenNamed(std::u16string_view name, bool* created) {
    const std::string key = SharedMemory::ObjectPath(SharedMemory::Kind::kMutex, name);
    Table& table = Cores();
    std::lock_guard<std::mutex> hold(table.lock);
    auto found = table.cores.find(key);
    if (found != table.cores.end()) {
      ++found->second->references_;
      *created = false;
      return found->second;
    }
    std::unique_ptr<SharedMemory> memory =
        SharedMemory::Open(SharedMemory::Kind::kMutex, name, sizeof(pthread_mutex_t),
                           [](void* bytes) { InitRobustMutex(new (bytes) pthread_mutex_t, true); });
    if (!memory) return nullptr;
    *created = memory->created();
    Core* core = new Core(std::move(memory), key);
    table.cores.emplace(key, core);
    return core;
  }

  // Drops one reference to a named core; the last one unmaps it and removes it from the
  // table.
  void Release() {
    Table& table = Cores();
    std::lock_guard<std::mutex> hold(table.lock);
    if (--references_ > 0) return;
    table.cores.erase(key_);
    delete this;
  }

  bool Lock() {
    const uint32_t self = CurrentThreadId();
    // Only this thread ever records itself, so the test cannot be fooled by a race.
    if (owner_.load(std::memory_order_relaxed) == self) {
      ++depth_;
      return true;
    }
    if (memory_) AddReference();  // a waiter keeps the mapping as well as a holder
    int result = pthread_mutex_lock(mutex_);
    if (result == EOWNERDEAD) {
      // The previous owner died holding it: take it over as a plain acquisition. When
      // that owner was a thread of this process, its record is still here, and the
      // reference it held as a holder is now ours.
      pthread_mutex_consistent(mutex_);
      if (memory_ && owner_.load(std::memory_order_relaxed) != 0) Release();
      result = 0;
    }
    if (result != 0) {
      if (memory_) Release();
      return false;
    }
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
    return true;
  }

  bool Unlock() {
    if (owner_.load(std::memory_order_relaxed) != CurrentThreadId()) return false;
    if (--depth_ > 0) return true;
    owner_.store(0, std::memory_order_relaxed);
    pthread_mutex_unlock(mutex_);
    if (memory_) Release();  // may delete this core: nothing touches it after
    return true;
  }

 private:
  // The cores of the named mutexes this process has open, by object name. Never
  // destroyed: a thread still running at process exit may hold one of them, and its
  // mapping must stay until the kernel has seen the thread's end.
  struct Table {
    std::mutex lock;
    std::unordered_map<std::string, Core*> cores;
  };
  static Table& Cores() {
    static Table* const table = new Table;
    return *table;
  }

  Core(std::unique_ptr<SharedMemory> memory, std::string key)
      : memory_(std::move(memory)),
        mutex_(static_cast<pthread_mutex_t*>(memory_->data())),
        key_(std::move(key)) {}

  void AddReference() {
    std::lock_guard<std::mutex> hold(Cores().lock);
    ++references_;
  }

  std::unique_ptr<SharedMemory> memory_;  // holds the mutex when named
  pthread_mutex_t private_;               // the mutex when unnamed
  pthread_mutex_t* const mutex_;
  const std::string key_;                 // the object path; empty when unnamed
  int references_ = 1;                    // named only, under the table's lock
  std::atomic<uint32_t> owner_{0};        // thread id of the holder in this process, 0 when none
  uint32_t depth_ = 0;                    // Lock() count of the owner; touched by the owner only
};

Mutex::Mutex(std::u16string_view name) {
  if (!name.empty()) {
    core_ = Core::OpenNamed(name, &created_);
    if (core_ != nullptr) {
      named_ = true;
      return;
    }
    error_ = GetLastError();
    if (error_ == 0) error_ = ERROR_IO_DEVICE;
    created_ = true;
  }
  core_ = new Core();
}

Mutex::~Mutex() {
  if (named_) {
    core_->Release();
    return;
  }
  // The robust list of a holding thread would point into freed memory.
  while (core_->Unlock()) {
  }
  delete core_;
}

bool Mutex::Lock() { return core_->Lock() && ok(); }

bool Mutex::Unlock() { return core_->Unlock(); }

}  // namespace platform
