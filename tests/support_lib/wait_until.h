// Polling for a condition that another thread or process brings about, with a deadline
// generous enough for a loaded machine.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace bidi_test {

// True as soon as predicate holds; false when it still does not after timeout_ms.
inline bool WaitUntil(const std::function<bool()>& predicate, int timeout_ms = 30000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace bidi_test
