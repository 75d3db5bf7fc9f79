/*
 * Moves bytes between a socket and its association and tells the owner what to do next. Receive
 * completes a fragment begun earlier in input_ and passes the rest to Handle in place. Handle
 * stops at a call, at waiting answers or at a broken frame, and bytes left over stay in input_ for
 * a later Resume or OnReady. Send and Flush share an output queue with Shutdown under
 * output_mutex_.
 */
#include "rpc/connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace rpc {
namespace {

// A received tail up to this size is not charged to the budget: an ordinary fragment.
constexpr size_t kUnchargedInput = 8 * 1024;

}  // namespace

Connection::~Connection() {
  if (input_charged_ > 0) host_.ReleaseAssembly(input_charged_);
  close(fd_);
}

// Charges the buffer's capacity, not its size, and reserves or releases just the change. A
// capacity of 8192 costs nothing, 12000 costs all 12000, and growth to 20000 reserves 8000 more.
// When a reservation fails, input_charged_ keeps its old value, so the destructor gives back what
// was granted and no more.
bool Connection::ChargeInput() {
  const size_t capacity = input_.capacity();
  const size_t charge = capacity > kUnchargedInput ? capacity : 0;
  if (charge > input_charged_) {
    if (!host_.ReserveAssembly(charge - input_charged_)) return false;
  } else if (charge < input_charged_) {
    host_.ReleaseAssembly(input_charged_ - charge);
  }
  input_charged_ = charge;
  return true;
}

Next Connection::Handle(const uint8_t* data, size_t size, size_t* used) {
  size_t at = 0;
  Next next = Next::kWaitInput;
  while (size - at >= kHeaderSize) {
    // Checked before each fragment, since the answer to the one before may not have fitted into
    // the socket.
    if (OutputWaiting()) {
      next = Next::kWaitOutput;
      break;
    }
    PduHeader header;
    if (!DecodeHeader(data + at, size - at, &header) || header.frag_length < kHeaderSize) {
      next = Next::kClose;  // the stream is out of frame
      break;
    }
    if (size - at < header.frag_length) break;
    const PduAction action = association_.OnPdu(header, data + at, header.frag_length);
    // Counted as used before the action is looked at, so that after a call Resume starts at the
    // next fragment.
    at += header.frag_length;
    if (action == PduAction::kClose) {
      next = Next::kClose;
      break;
    }
    if (action == PduAction::kExecute) {
      next = Next::kExecute;
      break;
    }
  }
  // The last fragment handled may have left an answer waiting after the loop's own check.
  if (next == Next::kWaitInput && OutputWaiting()) next = Next::kWaitOutput;
  *used = at;
  return next;
}

Next Connection::HandleBuffered() {
  if (input_.empty()) return OutputWaiting() ? Next::kWaitOutput : Next::kWaitInput;
  size_t used = 0;
  const Next next = Handle(input_.data(), input_.size(), &used);
  if (used == input_.size()) {
    std::vector<uint8_t>().swap(input_);  // an idle connection keeps no buffer
  } else if (used > 0) {
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(used));
  }
  if (!ChargeInput()) return Next::kClose;
  return next;
}

Next Connection::Resume() { return HandleBuffered(); }

Next Connection::OnReady(uint8_t* scratch, size_t capacity) {
  if (!Flush()) return Next::kClose;
  if (OutputWaiting()) return Next::kWaitOutput;
  // Comes before receiving: Receive expects input_ to hold less than one whole fragment, which
  // kWaitInput ensures.
  const Next next = HandleBuffered();
  if (next != Next::kWaitInput) return next;
  return Receive(scratch, capacity, MSG_DONTWAIT);
}

Next Connection::AwaitNext(uint8_t* scratch, size_t capacity) {
  return Receive(scratch, capacity, 0);
}

Next Connection::Receive(uint8_t* scratch, size_t capacity, int first_flags) {
  Next next = Next::kWaitInput;
  int flags = first_flags;
  for (;;) {
    const ssize_t got = recv(fd_, scratch, capacity, flags);
    flags = MSG_DONTWAIT;
    if (got == 0) return Next::kClose;
    if (got < 0) {
      if (errno == EINTR) continue;
      // An expired SO_RCVTIMEO also shows as EAGAIN, so a wait that brought nothing ends as
      // kWaitInput, not as an error.
      return errno == EAGAIN || errno == EWOULDBLOCK ? Next::kWaitInput : Next::kClose;
    }
    const size_t size = static_cast<size_t>(got);
    size_t at = 0;
    // input_ holds the start of one fragment: complete it first, then handle the rest
    // where it lies.
    while (!input_.empty() && at < size) {
      size_t want = kHeaderSize;
      PduHeader header;
      if (input_.size() >= kHeaderSize) {
        if (!DecodeHeader(input_.data(), input_.size(), &header) || header.frag_length < kHeaderSize) {
          return Next::kClose;
        }
        want = header.frag_length;
      }
      // Takes no more than the fragment lacks: with 40 bytes held of a 100-byte fragment and 300
      // received, 60 are copied and 240 are left to be handled in place.
      const size_t take = std::min(want - input_.size(), size - at);
      input_.insert(input_.end(), scratch + at, scratch + at + take);
      at += take;
      if (!ChargeInput()) return Next::kClose;
      if (input_.size() < want) continue;  // needs more than this read brought
      if (want == kHeaderSize) {
        // The header just became whole: its body (if any) follows.
        if (!DecodeHeader(input_.data(), input_.size(), &header) || header.frag_length < kHeaderSize) {
          return Next::kClose;
        }
        if (header.frag_length > kHeaderSize) continue;
      }
      next = HandleBuffered();  // exactly one whole fragment
      if (next != Next::kWaitInput) break;
    }
    if (next == Next::kWaitInput && at < size) {
      size_t used = 0;
      next = Handle(scratch + at, size - at, &used);
      at += used;
    }
    // What is left is an unfinished tail, or fragments behind a call or a waiting answer.
    if (at < size) {
      input_.insert(input_.end(), scratch + at, scratch + size);
      if (!ChargeInput()) return Next::kClose;
    }
    // A short read drained the socket: epoll reports the next data.
    if (next != Next::kWaitInput || size < capacity) return next;
  }
}

bool Connection::OutputWaiting() { return output_waiting_.load(std::memory_order_relaxed); }

bool Connection::Send(const uint8_t* message, size_t size) {
  std::lock_guard lock(output_mutex_);
  if (broken_) return false;
  size_t done = 0;
  // Sends directly only when nothing is queued, or this message would overtake older bytes. A
  // result of true means sent or queued: if the socket takes 600 of 1000 bytes, the other 400 wait
  // for Flush.
  if (output_at_ == output_.size()) {
    while (done < size) {
      const ssize_t sent = send(fd_, message + done, size - done, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (sent > 0) {
        done += static_cast<size_t>(sent);
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        break;
      } else if (errno != EINTR) {
        broken_ = true;
        return false;
      }
    }
    if (done == size) return true;
  }
  output_.insert(output_.end(), message + done, message + size);
  output_waiting_.store(true, std::memory_order_relaxed);
  return true;
}

bool Connection::Flush() {
  std::lock_guard lock(output_mutex_);
  // After Shutdown with nothing queued this is true, and the owner meets the end of the stream
  // when it receives.
  if (broken_) return output_at_ == output_.size();
  while (output_at_ < output_.size()) {
    const ssize_t sent = send(fd_, output_.data() + output_at_, output_.size() - output_at_,
                              MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent > 0) {
      output_at_ += static_cast<size_t>(sent);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Not an error: output_waiting_ stays set, so OnReady asks to wait for output again.
      return true;
    } else if (errno != EINTR) {
      broken_ = true;
      return false;
    }
  }
  std::vector<uint8_t>().swap(output_);
  output_at_ = 0;
  output_waiting_.store(false, std::memory_order_relaxed);
  return true;
}

void Connection::Shutdown() {
  std::lock_guard lock(output_mutex_);
  // The shutdown PDU goes out only between two messages and only if it fits at once: a
  // peer that does not read must not hold the server up.
  if (!broken_ && output_at_ == output_.size()) {
    const std::vector<uint8_t> pdu = EncodeShutdown();
    (void)!send(fd_, pdu.data(), pdu.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  }
  broken_ = true;
  // Shut down but not closed, as the owner may still be using the descriptor; a receive blocked in
  // AwaitNext returns. The destructor closes it.
  shutdown(fd_, SHUT_RDWR);
}

}  // namespace rpc
