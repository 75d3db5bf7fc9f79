// Holds one exchange with a printer to its deadline, however the printer sends.
//
// libcups consults its timeout callback only when a wait runs out with nothing received,
// so a printer that keeps sending a byte now and then (a drip-fed header line or body)
// would never be cut off. A DeadlineWatch is a thread that, when the deadline passes
// before the watch is dropped, shuts the connection's socket down in both directions:
// every read and write of the exchange then ends at once. The watch shuts down its own
// duplicate of the descriptor (the same socket), which it holds until it ends, so the
// number it acts on can never name another file, even once the connection has closed or
// replaced its socket.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ipp {

class DeadlineWatch {
 public:
  using Clock = std::chrono::steady_clock;

  DeadlineWatch(int socket, Clock::time_point deadline);
  ~DeadlineWatch();  // stops the thread and waits for it
  DeadlineWatch(const DeadlineWatch&) = delete;
  DeadlineWatch& operator=(const DeadlineWatch&) = delete;

  // Watches socket from now on, instead of the one before (a connection that reconnected
  // has a new one). A watch that has fired shuts the new socket down at once.
  void Follow(int socket);

  // Whether the deadline passed and the socket was shut down.
  bool fired() const;

 private:
  void Watch(Clock::time_point deadline);

  mutable std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool fired_ = false;
  int socket_ = -1;  // our duplicate, or -1
  std::thread thread_;
};

}  // namespace ipp
