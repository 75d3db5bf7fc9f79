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

// What the destroying thread holds through this object is released, as nothing else
// could release it (Unlock does nothing for any other thread).
AutoMutex::~AutoMutex() {
  Unlock();
}

bool AutoMutex::Lock() {
  const uint32_t self = platform::CurrentThreadId();
  // Only this thread ever records itself, so a relaxed read cannot mislead it.
  if (owner_.load(std::memory_order_relaxed) == self) return mutex_.ok();
  const bool held = mutex_.Lock();
  owner_.store(self, std::memory_order_relaxed);
  return held;
}

void AutoMutex::Unlock() {
  if (owner_.load(std::memory_order_relaxed) != platform::CurrentThreadId()) return;
  owner_.store(0, std::memory_order_relaxed);
  mutex_.Unlock();
}

}  // namespace support
