/*
 * Parks a thread on a condition variable until the deadline or destruction, whichever comes first;
 * one mutex guards the descriptor and both flags, so Follow and the firing thread cannot
 * interleave.
 */
#include "controller/ipp/deadline_watch.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ipp {
namespace {

int Duplicate(int socket) { return socket >= 0 ? fcntl(socket, F_DUPFD_CLOEXEC, 0) : -1; }

}  // namespace

DeadlineWatch::DeadlineWatch(int socket, Clock::time_point deadline)
    : socket_(Duplicate(socket)), thread_([this, deadline] { Watch(deadline); }) {}

DeadlineWatch::~DeadlineWatch() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  // Once joined, the thread can no longer touch socket_, so the close needs no lock.
  thread_.join();
  if (socket_ >= 0) close(socket_);
}

void DeadlineWatch::Follow(int socket) {
  const int duplicate = Duplicate(socket);
  std::lock_guard<std::mutex> hold(lock_);
  if (socket_ >= 0) close(socket_);
  socket_ = duplicate;
  // The thread ends after firing, so a later socket must be shut down here.
  if (fired_ && socket_ >= 0) shutdown(socket_, SHUT_RDWR);
}

bool DeadlineWatch::fired() const {
  std::lock_guard<std::mutex> hold(lock_);
  return fired_;
}

void DeadlineWatch::Watch(Clock::time_point deadline) {
  std::unique_lock<std::mutex> hold(lock_);
  if (wake_.wait_until(hold, deadline, [this] { return stop_; })) return;
  if (socket_ >= 0) shutdown(socket_, SHUT_RDWR);
  fired_ = true;
}

}  // namespace ipp
