// Threads as the rest of the system uses them: started with a function that returns a
// 32-bit exit status, never killed, their end polled through Ended() and then joined.
//
// A Thread object owns its POSIX thread. Destroying it joins the thread (waiting for its
// end if need be), so a thread never outlives the object that started it.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

// The calling thread's identifier: its kernel thread id, never 0 for a live thread.
uint32_t CurrentThreadId();

// Names the calling thread for the system's process listings (at most 15 bytes are kept):
// a thread of a kind can then be told apart from the others by its name.
void NameCurrentThread(const char* name);

class Thread {
 public:
  // Starts a thread that runs body; returns null when the thread cannot be created.
  static std::unique_ptr<Thread> Start(std::function<uint32_t()> body);

  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();

  // True once body has returned. Never blocks.
  bool Ended() const { return ended_.load(std::memory_order_acquire); }

  // Body's return value; meaningful once Ended() is true.
  uint32_t ExitCode() const { return exit_code_; }

  // Waits for the end of the thread and releases it. Later calls do nothing.
  void Join();

 private:
  explicit Thread(std::function<uint32_t()> body) : body_(std::move(body)) {}
  static void* Run(void* self);

  std::function<uint32_t()> body_;
  pthread_t handle_{};
  bool joinable_ = false;
  uint32_t exit_code_ = 0;  // written before ended_ is set, read after it is seen
  std::atomic<bool> ended_{false};
};

}  // namespace platform
