/*
 * Runs a printer session's requests on an on-demand worker and keeps their results for the caller.
 * Request, IsConnected and Collect queue a mask; the worker runs it bit by bit through
 * RunOperation, and the outcome lands in the done and failure masks, the cache and the key bits.
 * WaitFor then waits on each operation's event and drops it, after which Collect picks settings by
 * key bits and GetDataText renders them. The description fetch bypasses the queue: it connects on
 * the calling thread and then runs on its own thread. Both threads use the connection block, so
 * the destructor joins them before it disconnects.
 */
#include "session/bidi_connection.h"

#include <exception>
#include <new>

#include "config/cfg_settings.h"
#include "session/connect_session.h"
#include "session/held_configuration.h"
#include "session/lock_order.h"
#include "session/query_operations.h"

namespace session {
namespace {

// Constructing a std::u16string from a null pointer is undefined, so null is replaced first.
std::u16string TextOrEmpty(const char16_t* text) { return text != nullptr ? text : u""; }

char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// The loop stops at the end of the shorter text, and the last comparison is true only if both
// ended there: "ab" against "ABC" leaves NUL against C and yields false.
bool EqualIgnoringAsciiCase(const char16_t* a, const char16_t* b) {
  for (; *a != u'\0' && *b != u'\0'; ++a, ++b) {
    if (FoldAscii(*a) != FoldAscii(*b)) return false;
  }
  return *a == *b;
}

}  // namespace

CBiDiConnection::CBiDiConnection(CBiDiSessionHost& host, const char16_t* ppdPath,
                                 const char16_t* address, const char16_t* printerName)
    : host_(host),
      ppdPath_(TextOrEmpty(ppdPath)),
      address_(TextOrEmpty(address)),
      printerName_(TextOrEmpty(printerName)) {}

CBiDiConnection::~CBiDiConnection() {
  StopWorker();
  // A running fetch uses the connection block: wait for it before disconnecting.
  if (ppdThread_ != nullptr) {
    ppdThread_->Join();
    ppdThread_.reset();
    ppdDone_.reset();
  }
  if (state() == Connected) DisconnectSession(host_, *this);
}

// --- The request queue.

void CBiDiConnection::QueueOperation(uint32_t mask) {
  OrderedLock hold(lock_, LockLevel::kSession);
  QueueOperationLocked(mask);
}

// Mask 0 appends nothing but still restarts a worker for whatever is waiting.
void CBiDiConnection::QueueOperationLocked(uint32_t mask) {
  if (mask != 0) operations_.push_back(std::make_unique<CBiDiOperation>(mask));
  EnsureWorkerLocked();
}

void CBiDiConnection::EnsureWorkerLocked() {
  if (workerRunning_ || stopWorker_) return;
  // A previous worker has decided to end and holds no lock any more: joining it only
  // waits for its return.
  if (worker_ != nullptr) worker_->Join();
  worker_.reset();
  try {
    // The new thread blocks on the session lock, held here, before it looks at the queue. So
    // workerRunning_ becomes true before the worker can set it to false; the other way round, an
    // ended worker would pass for a running one.
    worker_ = platform::Thread::Start([this] { return WorkerThread(); });
  } catch (const std::exception&) {  // std::bad_alloc, std::system_error
    worker_.reset();
  }
  if (worker_ != nullptr) {
    workerRunning_ = true;
    return;
  }
  // Nobody will run the queue: complete every waiting operation, its bits marked failed,
  // so that no caller waits for ever and the client can tell why.
  for (auto& operation : operations_) {
    if (operation->signalled()) continue;
    // Bits already done keep their result: with CONNECT done, a waiting CONNECT|FEATURES operation
    // marks only FEATURES as failed. Clearing notConnected leaves notRun as the one reason for the
    // failure.
    const uint32_t bits = operation->mask() & BIDI_REQ_ALL & ~doneMask_;
    failedMask_ |= bits;
    notRunMask_ |= bits;
    notConnectedMask_ &= ~bits;
    operation->Signal();
  }
}

// A done bit wins over a late failure. The operation did run, so notRun is cleared, and the state
// at this moment decides whether the missing connection is given as the reason.
void CBiDiConnection::RecordFailure(uint32_t bit) {
  OrderedLock hold(lock_, LockLevel::kSession);
  if ((doneMask_ & bit) != 0) return;
  failedMask_ |= bit;
  notRunMask_ &= ~bit;
  if (state_ != Connected) {
    notConnectedMask_ |= bit;
  } else {
    notConnectedMask_ &= ~bit;
  }
}

// Each pass copies the mask of the first unsignalled operation and keeps no pointer to it, because
// the client thread may delete operations while the library is being called.
uint32_t CBiDiConnection::WorkerThread() {
  platform::NameCurrentThread(kWorkerThreadName);
  for (;;) {
    uint32_t mask = 0;
    {
      OrderedLock hold(lock_, LockLevel::kSession);
      // Signalled operations stay in the list until the client thread drops them, so they are
      // skipped here.
      for (const auto& operation : operations_) {
        if (!operation->signalled()) {
          mask = operation->mask();
          break;
        }
      }
      if (mask == 0) {
        // Nothing to run: end. Decided under the lock, so whoever queues next finds no
        // running worker and starts one.
        workerRunning_ = false;
        return 0;
      }
    }
    // Ascending bit order runs the connect request ahead of the queries in the same mask.
    for (uint32_t bit = BIDI_REQ_CONNECT; bit <= BIDI_REQ_VP_SECOND; bit <<= 1) {
      // The done mask is read afresh: one operation may deliver two bits.
      if ((mask & bit) == 0 || (doneMask() & bit) != 0) continue;
      if (!RunOperation(bit, host_, *this)) RecordFailure(bit);
    }
    OrderedLock hold(lock_, LockLevel::kSession);
    // Signalling comes after every bit has been recorded, so a woken waiter finds the final masks.
    // One pass also completes narrower requests: after CONNECT|FEATURES, a queued FEATURES is
    // signalled without a run of its own.
    for (auto& operation : operations_) {
      if (!operation->signalled() && operation->WithinMask(mask)) operation->Signal();
    }
  }
}

// The done mask is checked before the queue, so finished bits return 1 even while other operations
// are still queued. With bits 0 the loop empties the queue and returns 0.
int CBiDiConnection::WaitFor(uint32_t bits) {
  for (;;) {
    CBiDiOperation* first = nullptr;
    uint32_t firstMask = 0;
    {
      OrderedLock hold(lock_, LockLevel::kSession);
      if (bits != 0 && (doneMask_ & bits) == bits) return 1;
      if (operations_.empty()) return 0;
      first = operations_.front().get();
      firstMask = first->mask();
    }
    // Only this thread deletes operations, so first stays valid while it waits.
    first->Wait();
    DropOperations(firstMask);
  }
}

void CBiDiConnection::DropOperations(uint32_t mask) {
  OrderedLock hold(lock_, LockLevel::kSession);
  operations_.remove_if([mask](const std::unique_ptr<CBiDiOperation>& operation) {
    return operation == nullptr || operation->WithinMask(mask);
  });
}

size_t CBiDiConnection::QueuedOperations() const {
  OrderedLock hold(lock_, LockLevel::kSession);
  return operations_.size();
}

bool CBiDiConnection::WorkerRunning() const {
  OrderedLock hold(lock_, LockLevel::kSession);
  return workerRunning_;
}

void CBiDiConnection::StopWorker() {
  DropOperations(BIDI_REQ_CONNECT | BIDI_REQ_FEATURES | BIDI_REQ_EMAIL | BIDI_REQ_DEFAULTS);
  std::unique_ptr<platform::Thread> worker;
  {
    OrderedLock hold(lock_, LockLevel::kSession);
    stopWorker_ = true;
    // Moving the handle out allows the join to happen without the lock, which the worker needs in
    // order to finish.
    worker = std::move(worker_);
  }
  // The worker runs what is still queued, then ends.
  if (worker != nullptr) worker->Join();
}

// Must not run on the worker thread, which would then wait for an event that only it signals.
// Whether a connect was tried is read before the wait, since operations still running may change
// the state.
void CBiDiConnection::DrainAndReset() {
  bool triedToConnect;
  {
    OrderedLock hold(lock_, LockLevel::kSession);
    triedToConnect = state_ == Connected || state_ == ConnectFailed;
  }
  for (;;) {
    CBiDiOperation* first;
    uint32_t firstMask;
    {
      OrderedLock hold(lock_, LockLevel::kSession);
      if (operations_.empty()) break;
      first = operations_.front().get();
      firstMask = first->mask();
    }
    first->Wait();
    DropOperations(firstMask);
  }
  if (triedToConnect) {
    OrderedLock hold(lock_, LockLevel::kSession);
    state_ = NotConnected;
  }
}

// --- Results.

SessionState CBiDiConnection::state() const {
  OrderedLock hold(lock_, LockLevel::kSession);
  return state_;
}

uint32_t CBiDiConnection::doneMask() const {
  OrderedLock hold(lock_, LockLevel::kSession);
  return doneMask_;
}

// Becoming Connected wipes the cache and all masks, so a bit recorded before this call is lost.
// The early return protects data gathered since the first success from a repeated report.
void CBiDiConnection::SetConnectResult(const QDConnectionBlock* block) {
  OrderedLock hold(lock_, LockLevel::kSession);
  if (state_ == Connected) return;
  if (block == &block_) {
    state_ = Connected;
    ClearDataLocked();
  } else if (block == nullptr) {
    state_ = ConnectFailed;
  }
}

// Settings, key bits and the done mask change under one lock, so a reader that sees a bit done
// also finds its settings. Key bits accumulate: a key delivered by FEATURES and then by DEFAULTS
// is found under either.
void CBiDiConnection::Absorb(const model::KVCache* batch, uint32_t bits) {
  const model::KVCache empty;
  const model::KVCache& source = batch != nullptr && bits != 0 ? *batch : empty;
  OrderedLock hold(lock_, LockLevel::kSession);
  for (const auto& [slot, proxy] : source) {
    if (slot.valid()) keyBits_[slot] |= bits;
  }
  cache_.Merge(source);
  doneMask_ |= bits;
  failedMask_ &= ~bits;
  notConnectedMask_ &= ~bits;
  notRunMask_ &= ~bits;
}

RequestStatus CBiDiConnection::Status(uint32_t mask) const {
  OrderedLock hold(lock_, LockLevel::kSession);
  RequestStatus status;
  status.done = doneMask_ & mask;
  status.failed = failedMask_ & mask;
  status.notConnected = notConnectedMask_ & mask;
  status.notRun = notRunMask_ & mask;
  return status;
}

void CBiDiConnection::ClearData() {
  OrderedLock hold(lock_, LockLevel::kSession);
  ClearDataLocked();
}

void CBiDiConnection::ClearDataLocked() {
  cache_.Clear();
  keyBits_.clear();
  doneMask_ = 0;
  failedMask_ = 0;
  notConnectedMask_ = 0;
  notRunMask_ = 0;
}

// --- What the RPC procedures call.

void CBiDiConnection::Request(uint32_t mask) {
  OrderedLock hold(lock_, LockLevel::kSession);
  // One finished bit is enough to queue nothing: with CONNECT done, CONNECT|FEATURES is ignored,
  // while FEATURES alone is queued.
  if (mask == 0 || (mask & doneMask_) != 0) return;
  QueueOperationLocked(mask);
}

int CBiDiConnection::IsConnected(const char16_t* address) {
  {
    OrderedLock hold(lock_, LockLevel::kSession);
    // A failed connect leaves the done bit clear, so the next call queues another attempt.
    if ((doneMask_ & BIDI_REQ_CONNECT) == 0) {
      QueueOperationLocked(BIDI_REQ_CONNECT);
    }
  }
  const bool connected = WaitFor(BIDI_REQ_CONNECT) && state() == Connected;
  if (!connected) return 0;
  return address == nullptr || EqualIgnoringAsciiCase(address, address_.c_str()) ? 1 : 0;
}

// The request is queued even when target is null; only the wait and the copying are skipped.
int CBiDiConnection::Collect(uint32_t what, model::KVCache* target) {
  {
    OrderedLock hold(lock_, LockLevel::kSession);
    if (what != 0 && (what & doneMask_) == 0) {
      QueueOperationLocked(what);
    }
  }
  if (target == nullptr || !WaitFor(what)) return 0;
  OrderedLock hold(lock_, LockLevel::kSession);
  for (const auto& [slot, proxy] : cache_) {
    if (slot.valid() && (keyBits_[slot] & what) != 0) target->Put(proxy.setting());
  }
  return 1;
}

// Works in two passes over the collected clones, first measuring and then writing, so results the
// worker absorbs in between cannot change the lengths. Without a pool the collection is emptied,
// the sum is 0 and the result is null.
std::unique_ptr<char16_t[]> CBiDiConnection::GetDataText(uint32_t what, uint32_t* count) {
  model::KVCache collected;
  if (!Collect(what, &collected)) collected.Clear();

  HeldConfiguration configuration(ppdPath_.c_str());
  config::Pool* pool = configuration.get() != nullptr ? configuration.get()->GetPool() : nullptr;
  if (pool == nullptr) collected.Clear();

  uint64_t sum = 0;
  for (const auto& [slot, proxy] : collected) sum += proxy.setting()->GetText(pool, nullptr, 0);
  // The upper bound keeps the sum plus one for the NUL within 32 bits.
  if (sum == 0 || sum >= UINT32_MAX) return nullptr;

  const uint32_t capacity = static_cast<uint32_t>(sum) + 1;
  std::unique_ptr<char16_t[]> text(new (std::nothrow) char16_t[capacity]);
  if (text == nullptr) return nullptr;
  uint32_t position = 0;
  for (const auto& [slot, proxy] : collected) {
    const uint32_t remaining = capacity - position;
    const uint32_t written = proxy.setting()->GetText(pool, text.get() + position, remaining);
    // Advancing only when written is below remaining keeps room for the NUL. Texts of 5 and 7
    // characters give capacity 13; position goes to 5, then 7 is below the remaining 8, position
    // becomes 12, and the NUL goes there.
    if (written < remaining) position += written;
  }
  text[position] = u'\0';
  if (count != nullptr) *count = capacity;
  return text;
}

// --- The description fetch.

int CBiDiConnection::StartGetPPD(const char16_t* path) {
  if (path == nullptr) return 0;
  {
    OrderedLock hold(lock_, LockLevel::kSession);
    if (ppdThread_ != nullptr) return ppdTarget_ == path ? 1 : 0;
  }
  if (!RunOperation(BIDI_REQ_CONNECT, host_, *this)) return 0;
  OrderedLock hold(lock_, LockLevel::kSession);
  // The lock was released while connecting, so the check is repeated before the fetch fields are
  // set.
  if (ppdThread_ != nullptr) return ppdTarget_ == path ? 1 : 0;
  ppdTarget_ = path;
  ppdFailed_ = false;
  // Manual reset keeps the event set after the fetch, so a later FetchPPD for the same path
  // returns at once with the recorded outcome.
  ppdDone_ = std::make_unique<platform::Event>(/*manual_reset=*/true);
  try {
    ppdThread_ = platform::Thread::Start([this] { return PPDThread(); });
  } catch (const std::exception&) {  // std::bad_alloc, std::system_error
    ppdThread_.reset();
  }
  if (ppdThread_ == nullptr) {
    ppdDone_.reset();
    return 0;
  }
  return 1;
}

uint32_t CBiDiConnection::PPDThread() {
  // Pass through the lock once, so that the fetch begins only after StartGetPPD is done.
  { OrderedLock hold(lock_, LockLevel::kSession); }
  const ControllerExports* exports = host_.Exports();
  // Read without the lock: once ppdThread_ is set, StartGetPPD no longer changes ppdTarget_. A
  // missing export table counts as a failure through -1.
  const intptr_t result =
      exports != nullptr ? exports->GetPPD(host_.LibraryContext(), &block_, ppdTarget_.c_str())
                         : -1;
  OrderedLock hold(lock_, LockLevel::kSession);
  ppdFailed_ = result < 0;
  ppdDone_->Set();
  return 0;
}

int CBiDiConnection::FetchPPD(const char16_t* path) {
  if (!StartGetPPD(path)) return 0;
  // Waits without the lock, which PPDThread needs before it can set the event.
  ppdDone_->Wait();
  OrderedLock hold(lock_, LockLevel::kSession);
  return ppdFailed_ ? 0 : 1;
}

}  // namespace session
