// One accepted client connection as the server's event loop sees it: the socket, the bytes
// received but not yet handled, the answers not yet written, and the association that the
// whole fragments go to.
//
// Ownership: at any moment exactly one thread works on a connection: the thread that
// epoll reported it to (a pool thread, or the event loop; it is registered one-shot, so it
// is reported once per arming), or the pool thread that runs a call the loop posted. The
// owner hands the connection back to epoll by arming it again, or to the pool by posting
// its call. Only Shutdown() comes from another
// thread, and it touches the output alone, under its lock.
//
// Reading: the owner receives into a buffer of its own and handles every whole fragment in
// it in place, so a message that has arrived whole costs one recv; only the unfinished
// tail is copied into the connection (an idle connection holds no buffer; a buffer past a
// few KiB is charged to the server's assembly budget, and a connection that finds the
// budget spent is closed). While a call
// runs or answers wait to be written, nothing more is read from the connection: a peer
// that does not read its answers stops being served instead of filling the server.
//
// Writing: answers are sent at once without blocking; what the socket does not take is
// kept in order and written by the owner when the socket is writable again.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "rpc/association.h"

namespace rpc {

// What the owner does next with the connection.
enum class Next {
  kWaitInput,   // arm for input
  kWaitOutput,  // arm for output: answers wait to be written
  kExecute,     // run the call that was completed (Association::Execute), then Resume()
  kClose,       // the connection has ended
};

class Connection : public PduOutput {
 public:
  // fd: a connected socket that the connection owns from now on. Every receive and send
  // but AwaitNext's is made without blocking, whatever the socket's mode; AwaitNext
  // blocks for the socket's receive time-out (SO_RCVTIMEO) at most.
  Connection(AssociationHost& host, int fd) : host_(host), fd_(fd), association_(host, *this) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() override;

  int fd() const { return fd_; }
  // Held by the owner while it works on the connection and until it has armed it again:
  // the next owner takes it first. Nobody waits on it for long (an owner that has armed
  // the connection lets go at once); it makes the hand-over through epoll visible to
  // tools that do not see epoll as synchronisation.
  std::mutex& turn() { return turn_; }
  Association& association() { return association_; }
  // Whether the socket is in the server's work set; the owner's alone to read and change.
  bool in_work_set() const { return in_work_set_; }
  void set_in_work_set(bool in) { in_work_set_ = in; }

  // The owner's turn after epoll reported the connection: writes waiting answers, handles
  // buffered fragments, then receives into scratch (capacity bytes) while data is there.
  Next OnReady(uint8_t* scratch, size_t capacity);
  // The owner's turn after a call whose Resume() said kWaitInput: waits for the client's
  // next call for as long as the socket's receive time-out, and handles what came as
  // OnReady does; kWaitInput when nothing came in that time.
  Next AwaitNext(uint8_t* scratch, size_t capacity);
  // The owner's turn after a call: handles the fragments already received.
  Next Resume();

  // From any thread: sends a shutdown PDU if no answer is half written and the socket
  // takes it at once, and shuts the socket down in both directions.
  void Shutdown();

  // PduOutput.
  bool Send(const uint8_t* message, size_t size) override;

 private:
  // Hands every whole fragment of data to the association; *used: bytes handled.
  Next Handle(const uint8_t* data, size_t size, size_t* used);
  // Handles input_; drops what was handled.
  Next HandleBuffered();
  // Receives into scratch while data is there and handles it; the first receive is made
  // with first_flags (MSG_DONTWAIT, or 0 to wait for the time-out), the others without
  // blocking.
  Next Receive(uint8_t* scratch, size_t capacity, int first_flags);
  // Charges input_'s buffer past kUnchargedInput bytes to the host's assembly budget
  // (and gives back what it no longer holds); false when the budget is spent.
  bool ChargeInput();
  // Writes waiting answers; false when the socket is broken.
  bool Flush();
  bool OutputWaiting();

  AssociationHost& host_;
  const int fd_;
  std::mutex turn_;
  Association association_;
  std::vector<uint8_t> input_;  // received, not yet handled: at most a few fragments
  size_t input_charged_ = 0;    // bytes of the host's budget that input_ holds
  bool in_work_set_ = true;     // registered when accepted

  std::mutex output_mutex_;  // guards output_, output_at_ and broken_
  std::vector<uint8_t> output_;
  size_t output_at_ = 0;
  bool broken_ = false;
  // Whether output_ holds bytes not yet written: changed under output_mutex_ by the owner
  // alone (Send, Flush), so the owner reads it without the lock.
  std::atomic<bool> output_waiting_{false};
};

}  // namespace rpc
