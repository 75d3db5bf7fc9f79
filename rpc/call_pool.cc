/*
 * Runs posted tasks on threads made on demand, taking them from the front of one queue. Post
 * queues a task and makes a thread when fewer threads are idle than tasks are queued. Each thread
 * loops in Run, where it counts itself idle while waiting, then takes a task and runs it with the
 * lock released. The queue and the counts are guarded by mutex_.
 */
#include "rpc/call_pool.h"

#include <new>
#include <system_error>

namespace rpc {

void CallPool::SetLimit(unsigned limit) {
  std::lock_guard lock(mutex_);
  limit_ = limit > 0 ? limit : 1;
}

// The caller holds mutex_, so the new thread's Run blocks at its first lock until the caller lets
// go.
bool CallPool::TrySpawnLocked() {
  if (stopping_ || threads_.size() >= limit_) return false;
  try {
    // Room is made before the thread starts: a failed allocation then leaves no running
    // std::thread behind, whose destruction unjoined would end the process.
    threads_.reserve(threads_.size() + 1);
    threads_.emplace_back([this] { Run(); });
    return true;
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  return false;
}

void CallPool::SetWaiter(std::function<bool()> wait, std::function<void(bool)> signal) {
  std::lock_guard lock(mutex_);
  wait_ = std::move(wait);
  signal_ = std::move(signal);
}

bool CallPool::Grow() {
  std::lock_guard lock(mutex_);
  return TrySpawnLocked();
}

void CallPool::Prestart(unsigned count) {
  std::lock_guard lock(mutex_);
  while (threads_.size() < count && TrySpawnLocked()) {
  }
}

bool CallPool::Post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  try {
    queue_.push_back(std::move(task));
  } catch (const std::bad_alloc&) {
    return false;
  }
  // A woken thread still counts as idle until it gets the lock. With one idle thread, a first Post
  // compares 1 < 1 and makes none; a second before it wakes compares 1 < 2 and makes one.
  if (idle_threads_ < queue_.size()) TrySpawnLocked();
  work_.notify_one();
  if (waiting_outside_ > 0) signal_(true);
  return true;
}

bool CallPool::Starved() const {
  std::lock_guard lock(mutex_);
  return threads_.empty() && !queue_.empty();
}

void CallPool::Retry() {
  std::lock_guard lock(mutex_);
  if (!queue_.empty() && idle_threads_ < queue_.size()) TrySpawnLocked();
}

// Must not be called from a task: running_ counts that task too, so it would wait for itself.
void CallPool::WaitIdle() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty() && running_ == 0) return;
    // With no thread at all, waiting would never end: keep trying to make one.
    if (threads_.empty() && !TrySpawnLocked()) {
      idle_.wait_for(lock, std::chrono::milliseconds(50));
      continue;
    }
    idle_.wait(lock);
  }
}

void CallPool::Stop() {
  WaitIdle();
  std::vector<std::thread> ending;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    ending.swap(threads_);
    work_.notify_all();
    if (signal_) signal_(true);
  }
  // Joined without the lock, which the ending threads need to leave Run.
  for (std::thread& thread : ending) thread.join();
  std::lock_guard lock(mutex_);
  stopping_ = false;
  if (signal_) signal_(false);
}

unsigned CallPool::threads() const {
  std::lock_guard lock(mutex_);
  return static_cast<unsigned>(threads_.size());
}

unsigned CallPool::queued() const {
  std::lock_guard lock(mutex_);
  return static_cast<unsigned>(queue_.size());
}

void CallPool::Run() {
  std::unique_lock lock(mutex_);
  bool outside = true;  // wait_ may be used; false once it said it cannot wait
  for (;;) {
    ++idle_threads_;
    if (outside && wait_ && !stopping_ && queue_.empty()) {
      // The old signal is cleared under the lock while the queue is empty. A later Post sees
      // waiting_outside_ above zero and signals again, so no wake-up is lost.
      signal_(false);
      ++waiting_outside_;
      lock.unlock();
      try {
        outside = wait_();
      } catch (...) {
        outside = false;
      }
      lock.lock();
      --waiting_outside_;
    } else {
      work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    }
    --idle_threads_;
    // Another thread may have taken the task, or wait_ returned without one. Stopping counts only
    // once the queue is empty.
    if (queue_.empty()) {
      if (stopping_) return;  // nothing left to do
      continue;
    }
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    try {
      task();
    } catch (...) {
    }
    // Destroys what the task captured before the lock is retaken and running_ drops, so WaitIdle
    // does not return ahead of those destructors.
    task = nullptr;
    lock.lock();
    --running_;
    if (queue_.empty() && running_ == 0) idle_.notify_all();
  }
}

}  // namespace rpc
