// Fake BiDiRpc procedures for the RPC tests and the interop server: they answer from
// fields the test sets and record what reached them.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "service/bidi_rpc_procedures.h"

namespace bidi_rpc_test {

// The fake keeps sessions as heap objects whose addresses serve as the opaque session pointers:
// BiDiOpen creates one and lists it in live_, BiDiClose unlists and frees it. One mutex guards the
// session list, the close counts, the recorded requests and the blocking state. A test can hold
// calls inside BiDiIsConnected, watch how many are there at once, and then release them. The
// accessors return copies taken under the lock, so a test can poll them while server threads are
// still calling in.
struct FakeSession {
  std::u16string ppd_path, address, printer_name;
};

// Procedures that answer from fields the test sets and record what they were given.
class FakeProcedures : public bidi_rpc::BiDiRpcProcedures {
 public:
  ~FakeProcedures() override {
    // Sessions that were never closed are freed here and do not count as closes.
    for (FakeSession* session : live_) delete session;
  }

  void* BiDiOpen(const char16_t* ppd_path, const char16_t* address,
                 const char16_t* printer_name) override {
    // Failing before the allocation leaves live() unchanged.
    if (std::u16string(ppd_path).empty()) return nullptr;  // the fake's way to fail
    auto* session = new FakeSession{ppd_path, address, printer_name};
    std::lock_guard lock(mutex_);
    live_.push_back(session);
    return session;
  }
  void BiDiClose(void* session) override {
    std::lock_guard lock(mutex_);
    ++closes_[session];
    // Unlisting the session before it is freed keeps the destructor from deleting it a second
    // time.
    std::erase(live_, static_cast<FakeSession*>(session));
    delete static_cast<FakeSession*>(session);
    changed_.notify_all();
  }
  void BiDiRequest(void* session, int32_t mask) override {
    std::lock_guard lock(mutex_);
    requests_.push_back({session, mask});
  }
  int32_t BiDiGetData(void* session, int32_t what, std::vector<char16_t>* data) override {
    (void)session;
    // Zero is the fake's way to fail here, and data is then left untouched.
    if (what == 0) return 0;
    *data = get_data;
    return 1;
  }
  int32_t BiDiIsConnected(void* session) override {
    (void)session;
    std::unique_lock lock(mutex_);
    ++inside_;
    // The peak is taken before the wait, so it shows how many calls overlapped. With blocking on,
    // three callers bring inside_ and max_inside_ to 3; after the release inside_ falls to 0 and
    // the peak stays.
    max_inside_ = std::max(max_inside_, inside_);
    // Waiting gives up the mutex, which lets further calls enter and BlockIsConnected change the
    // flag. Without blocking the condition already holds and the call passes straight through.
    changed_.wait(lock, [this] { return !block_is_connected_; });
    --inside_;
    return 1;
  }
  int32_t BiDiIsConnectedTo(void* session, const char16_t* address) override {
    return static_cast<FakeSession*>(session)->address == address ? 1 : 0;
  }
  int32_t BiDiStartDiscover(void* session, const char16_t* first, const char16_t* second,
                            int32_t value) override {
    (void)session;
    // The value is appended as one UTF-16 unit, so "a", "b" and 65 are recorded as a|b|A.
    last_discover = std::u16string(first) + u"|" + second + u"|" + std::u16string(1, char16_t(value));
    return 1;
  }
  int32_t BiDiDiscover(void* session, const char16_t* first, const char16_t* second,
                       int32_t value, std::vector<char16_t>* data) override {
    // Called for its record in last_discover, so both discover calls can be checked the same way.
    BiDiStartDiscover(session, first, second, value);
    // One element per byte of a 3-byte UTF-8 character "é" + "A": 3 bytes, 2 characters.
    *data = std::vector<char16_t>(3, 0);
    (*data)[0] = u'\u00e9';
    (*data)[1] = u'A';
    return 1;
  }
  int32_t BiDiStartGetPPD(void* session, const char16_t* path) override {
    (void)session;
    return std::u16string(path) == u"/ok" ? 1 : 0;
  }
  int32_t BiDiGetPPD(void* session, const char16_t* path) override {
    return BiDiStartGetPPD(session, path);
  }

  // Makes BiDiIsConnected wait until released.
  void BlockIsConnected(bool block) {
    std::lock_guard lock(mutex_);
    block_is_connected_ = block;
    // Several calls may be waiting, so all are woken; each checks the flag again and sleeps on if
    // it is still set.
    changed_.notify_all();
  }
  int inside() {
    std::lock_guard lock(mutex_);
    return inside_;
  }
  int max_inside() {
    std::lock_guard lock(mutex_);
    return max_inside_;
  }
  // How often each session was closed (by BiDiClose or by rundown).
  std::map<void*, int> closes() {
    std::lock_guard lock(mutex_);
    return closes_;
  }
  int total_closes() {
    int total = 0;
    // closes() takes the lock itself and the mutex is not recursive, so this method must not hold
    // it.
    for (auto& [session, count] : closes()) total += count;
    return total;
  }
  size_t live() {
    std::lock_guard lock(mutex_);
    return live_.size();
  }
  std::vector<std::pair<void*, int32_t>> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // The zeros inside the answer mean it has to be carried by its size, not cut at the first NUL.
  std::vector<char16_t> get_data = {u'k', 0, u'v', 0, 0, 0};
  std::u16string last_discover;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<FakeSession*> live_;
  // Entries outlive their sessions. If the allocator reuses an address, two sessions share one
  // entry, but the total stays right.
  std::map<void*, int> closes_;
  std::vector<std::pair<void*, int32_t>> requests_;
  bool block_is_connected_ = false;
  int inside_ = 0;
  int max_inside_ = 0;
};

}  // namespace bidi_rpc_test
