#include "platform/thread.h"

#include <unistd.h>

namespace platform {

// Not cached: a child made by fork() has new thread ids.
uint32_t CurrentThreadId() { return static_cast<uint32_t>(gettid()); }

std::unique_ptr<Thread> Thread::Start(std::function<uint32_t()> body) {
  std::unique_ptr<Thread> thread(new Thread(std::move(body)));
  if (pthread_create(&thread->handle_, nullptr, &Thread::Run, thread.get()) != 0) return nullptr;
  thread->joinable_ = true;
  return thread;
}

Thread::~Thread() { Join(); }

void Thread::Join() {
  if (!joinable_) return;
  pthread_join(handle_, nullptr);
  joinable_ = false;
}

void* Thread::Run(void* self) {
  Thread* thread = static_cast<Thread*>(self);
  thread->exit_code_ = thread->body_();
  thread->ended_.store(true, std::memory_order_release);
  return nullptr;
}

}  // namespace platform
