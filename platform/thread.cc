#include "platform/thread.h"

#include <unistd.h>

namespace platform {
namespace {

// The calling thread's id, asked of the kernel once per thread: every lock asks for it.
// 0 until asked.
thread_local uint32_t cached_thread_id = 0;

// In a child made by fork() the forking thread carries on under a new id; the cache of
// the parent's id must not come with it (the child has no other threads to forget theirs).
void ForgetThreadIdInChild() { cached_thread_id = 0; }

}  // namespace

uint32_t CurrentThreadId() {
  if (cached_thread_id == 0) {
    static const int registered = pthread_atfork(nullptr, nullptr, &ForgetThreadIdInChild);
    (void)registered;
    cached_thread_id = static_cast<uint32_t>(gettid());
  }
  return cached_thread_id;
}

void NameCurrentThread(const char* name) {
  char kept[16] = {};
  for (size_t i = 0; i + 1 < sizeof kept && name[i] != '\0'; ++i) kept[i] = name[i];
  pthread_setname_np(pthread_self(), kept);
}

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
