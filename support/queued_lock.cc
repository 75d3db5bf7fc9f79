#include "support/queued_lock.h"

#include <sched.h>

#include <new>

namespace support {
namespace {

// An event for slot: the one already installed there, or a new one that this call
// installs. Event creation fails only when memory is exhausted; then the other side may
// still install its own, and until either succeeds the thread yields and tries again.
platform::Event* InstallEvent(std::atomic<platform::Event*>& slot, bool manual_reset) {
  for (;;) {
    platform::Event* installed = slot.load(std::memory_order_acquire);
    if (installed) return installed;
    platform::Event* fresh = new (std::nothrow) platform::Event(manual_reset);
    if (!fresh) {
      sched_yield();
      continue;
    }
    if (slot.compare_exchange_strong(installed, fresh, std::memory_order_acq_rel)) return fresh;
    delete fresh;  // the other side was first
    return installed;
  }
}

}  // namespace

void QueuedLock::Acquire(Node& node) {
  node.next_.store(nullptr, std::memory_order_relaxed);
  node.go_.store(nullptr, std::memory_order_relaxed);
  node.linked_.store(new (std::nothrow) platform::Event(/*manual_reset=*/true),
                     std::memory_order_relaxed);

  Node* predecessor = tail_.exchange(&node, std::memory_order_acq_rel);
  if (!predecessor) return;  // the lock was free

  predecessor->next_.store(&node, std::memory_order_release);
  platform::Event* predecessor_linked = InstallEvent(predecessor->linked_, false);
  platform::Event* go = InstallEvent(node.go_, false);
  predecessor_linked->Set();
  go->Wait();
}

void QueuedLock::Release(Node& node) {
  Node* expected = &node;
  if (!tail_.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel)) {
    // A successor has exchanged the tail; wait until it has linked itself behind us.
    InstallEvent(node.linked_, false)->Wait();
    Node* successor = node.next_.load(std::memory_order_acquire);
    InstallEvent(successor->go_, false)->Set();
  }
  // Nobody uses this node's events any more: the successor signalled linked before it
  // started waiting on its own go event.
  delete node.go_.exchange(nullptr, std::memory_order_relaxed);
  delete node.linked_.exchange(nullptr, std::memory_order_relaxed);
}

}  // namespace support
