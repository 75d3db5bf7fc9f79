// QueuedLock: a first-come-first-served lock made of one atomic word, for static storage
// beside the thing it guards (it needs no construction at run time and is never
// destroyed). It guards the creation of the process-wide singletons.
//
// Every thread that takes the lock brings a Node that lives on its own stack for as long
// as it holds or waits for the lock. Arriving threads queue up by exchanging the tail
// word with their node; each waiter blocks in the kernel on an event of its own until its
// predecessor hands the lock over, so waiters are served exactly in the order in which
// they arrived. Two events per node make the hand-over safe in either order of events:
//   - linked: signalled by the successor once it has linked itself behind this node, so
//     a releasing thread knows whom to wake;
//   - go: signalled by the predecessor when it hands the lock over.
// Whichever side gets there first installs the event (compare-and-swap); the other uses
// it. The node's owner closes both events when it releases the lock.
#pragma once

#include <atomic>

#include "platform/event.h"

namespace support {

class QueuedLock {
 public:
  class Node {
   public:
    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

   private:
    friend class QueuedLock;
    std::atomic<Node*> next_{nullptr};
    std::atomic<platform::Event*> go_{nullptr};
    std::atomic<platform::Event*> linked_{nullptr};
  };

  constexpr QueuedLock() = default;
  QueuedLock(const QueuedLock&) = delete;
  QueuedLock& operator=(const QueuedLock&) = delete;

  // Takes the lock with node, waiting for every thread that arrived earlier.
  void Acquire(Node& node);
  // Releases the lock taken with node and hands it to the next waiter, if any.
  void Release(Node& node);

  // The node of the thread that arrived last, null when the lock is free. For tests and
  // diagnostics only: it may change as soon as it is read.
  const Node* Tail() const { return tail_.load(std::memory_order_acquire); }

 private:
  std::atomic<Node*> tail_{nullptr};
};

// Holds a QueuedLock for the life of a scope, with a node of its own.
class QueuedLockHolder {
 public:
  explicit QueuedLockHolder(QueuedLock& lock) : lock_(lock) { lock_.Acquire(node_); }
  QueuedLockHolder(const QueuedLockHolder&) = delete;
  QueuedLockHolder& operator=(const QueuedLockHolder&) = delete;
  ~QueuedLockHolder() { lock_.Release(node_); }

 private:
  QueuedLock& lock_;
  QueuedLock::Node node_;
};

}  // namespace support
