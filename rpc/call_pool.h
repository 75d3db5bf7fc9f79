// The threads that run the server's calls and rundowns: at most `limit` of them, made
// lazily when a task finds no idle thread, and kept until Stop(). A thread that cannot be
// made (a process or address-space limit) is not an error: the task waits in the queue
// for a thread that exists, and when there is none at all, Starved() tells the event loop
// to call Retry() now and then until one can be made.
//
// Tasks run in the order they were posted. An exception that escapes a task is swallowed:
// a task never takes the pool (or the server) down.
//
// An idle thread either waits for a task on the pool's condition variable or, once
// SetWaiter gave it one, runs the owner's wait: a function that blocks on the owner's own
// events (the server's epoll set), does the work they bring, and returns when signal(true)
// was called (a task was posted, or the pool stops) or when it cannot wait at all (false).
// signal(false) takes the signal back; the pool calls both under its lock.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace rpc {

class CallPool {
 public:
  explicit CallPool(unsigned limit) : limit_(limit > 0 ? limit : 1) {}
  CallPool(const CallPool&) = delete;
  CallPool& operator=(const CallPool&) = delete;
  ~CallPool() { Stop(); }

  // Takes effect for threads made from now on; threads beyond a lowered limit stay.
  void SetLimit(unsigned limit);
  // See the class comment; empty functions restore the condition variable. Set while no
  // thread runs (before the first Prestart/Post, or after Stop).
  void SetWaiter(std::function<bool()> wait, std::function<void(bool)> signal);
  // Makes one more thread if the limit allows it; false when none was made.
  bool Grow();
  // Makes up to count threads at once (as many as can be made).
  void Prestart(unsigned count);
  // Queues task; false only when the queue itself cannot grow (no memory).
  bool Post(std::function<void()> task);
  // True when tasks wait and no thread exists to run them.
  bool Starved() const;
  // Tries once more to make a thread for waiting tasks.
  void Retry();
  // Blocks until no task is queued or running.
  void WaitIdle();
  // Waits for the tasks and ends every thread; the pool can be used again afterwards.
  void Stop();

  unsigned threads() const;
  unsigned queued() const;

 private:
  void Run();
  bool TrySpawnLocked();

  mutable std::mutex mutex_;
  std::condition_variable work_;  // a task was queued, or the pool stops
  std::condition_variable idle_;  // the last task ended
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  unsigned limit_;
  std::function<bool()> wait_;
  std::function<void(bool)> signal_;
  unsigned idle_threads_ = 0;
  unsigned waiting_outside_ = 0;  // idle threads in wait_
  unsigned running_ = 0;
  bool stopping_ = false;
};

}  // namespace rpc
