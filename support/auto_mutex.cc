#include "support/auto_mutex.h"

#include <string_view>

#include "platform/thread.h"

namespace support {
namespace {

std::u16string_view NameOf(const char16_t* name) {
  return name ? std::u16string_view(name) : std::u16string_view();
}

}  // namespace

AutoMutex::AutoMutex(const char16_t* name)
    : mutex_(NameOf(name)), created_(mutex_.created() ? 1 : 0) {}

// A robust mutex sits on its holder's list of held robust mutexes until it is unlocked;
// freeing or unmapping it while this thread holds it would leave that list pointing into
// memory that is gone, so a mutex still held by the destroying thread is released first.
AutoMutex::~AutoMutex() {
  if (owner_.load(std::memory_order_acquire) == platform::CurrentThreadId()) Unlock();
}

void AutoMutex::Lock() {
  const uint32_t self = platform::CurrentThreadId();
  if (owner_.load(std::memory_order_acquire) != self) mutex_.Lock();
  owner_.store(self, std::memory_order_release);
}

void AutoMutex::Unlock() {
  owner_.store(0, std::memory_order_release);
  mutex_.Unlock();
}

}  // namespace support
