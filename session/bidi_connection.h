// CBiDiConnection: a printer session, what one client opens for one printer. It names the
// printer's description file (PPD), the controller's address and a virtual printer name.
// It connects to the controller through the host's library on demand, runs query
// operations on a worker thread of its own (started when a request is queued and none
// runs, ending as soon as the queue holds nothing to run, so an idle session holds no
// thread), records per request bit whether its operation was done or failed and why,
// keeps their results as key settings in a
// cache together with the request bits that delivered each key, renders the settings of
// chosen requests as one text of keyword/value pairs, and fetches the printer description
// from the controller on a thread of its own.
//
// Ownership: the session owns its cache, its queued operations, its strings, its worker
// and its description-fetch thread. It holds a reference to its host (the server), which
// outlives every session.
//
// Threads: one client thread at a time calls the public operations (the RPC runtime
// serialises the calls on one context handle; a destructor runs when no call is in
// progress), while the worker and the description-fetch thread run beside it. Only that
// client thread deletes queued operations, so it may wait on an operation's event outside
// the lock.
//
// Locking: the session lock guards the state, the cache, the done and failure masks, the
// key bits, the operation list, the stop flag, the worker handle and its running flag, and
// the fetch fields. A worker decides to end under the lock, so a request queued after that
// decision sees no running worker and starts one; there is never more than one. It is never held
// while the library is called or while waiting on an event, and it is taken last: after
// the registry mutex, the server lock and a configuration (checked in debug builds).
// The connect gate serialises connecting, so that the worker and a description fetch
// never both call QDServerConnect for one session; it is taken with no other lock held.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "model/kv_cache.h"
#include "model/soup_slot_id.h"
#include "platform/event.h"
#include "platform/thread.h"
#include "session/bidi_operation.h"
#include "session/bidi_request.h"
#include "session/controller_api.h"
#include "session/session_host.h"
#include "support/auto_mutex.h"

namespace session {

// The name of a session's worker thread in the process's thread listing.
inline constexpr char kWorkerThreadName[] = "session-worker";

class CBiDiConnection {
 public:
  // Null ppdPath, address or printerName are taken as empty texts.
  CBiDiConnection(CBiDiSessionHost& host, const char16_t* ppdPath, const char16_t* address,
                  const char16_t* printerName);
  CBiDiConnection(const CBiDiConnection&) = delete;
  CBiDiConnection& operator=(const CBiDiConnection&) = delete;
  // Stops the worker (after it has run the virtual-printer requests still queued), waits
  // for a running description fetch, and disconnects a connected session.
  virtual ~CBiDiConnection();

  // --- What the RPC procedures call.

  // Queues the operations of mask and makes sure the worker runs, unless mask is 0 or
  // shares a bit with the requests already done. Does not wait.
  void Request(uint32_t mask);
  // 1 when the session is connected (connecting first if that was not yet tried) and,
  // with an address, that address equals the session's without regard to ASCII case.
  int IsConnected(const char16_t* address);
  // Requests what if none of its bits is done yet, waits until every bit of what is done,
  // and puts a clone of every cached setting that a request of what delivered into
  // target. 1 on success, 0 when a bit of what could not be done or target is null.
  int Collect(uint32_t what, model::KVCache* target);
  // The keyword/value pairs of the settings that requests of what delivered, in key slot
  // order, concatenated and followed by one NUL; *count receives the length in
  // characters, NUL included. Null (count untouched) when there is nothing to show.
  std::unique_ptr<char16_t[]> GetDataText(uint32_t what, uint32_t* count);
  // Starts fetching the printer description into path (once per session, after
  // connecting). 1 when the fetch into path is started or was started before, 0 when the
  // session cannot connect or an earlier fetch went to another path.
  int StartGetPPD(const char16_t* path);
  // StartGetPPD, then waits for the fetch to end: 1 when the controller reported success.
  int FetchPPD(const char16_t* path);

  // How the requests of mask stand (session/bidi_request.h); does not wait.
  RequestStatus Status(uint32_t mask) const;

  // The closed mark: set by whoever closes the session just before destroying it; the
  // server's watchdog drops closed sessions from its list.
  void MarkClosed() { closed_.store(1, std::memory_order_release); }
  bool IsClosed() const { return closed_.load(std::memory_order_acquire) != 0; }

  // --- What the query operations and ConnectSession use.

  CBiDiSessionHost& host() const { return host_; }
  SessionState state() const;
  uint32_t doneMask() const;
  const char16_t* ppdPath() const { return ppdPath_.c_str(); }
  const char16_t* address() const { return address_.c_str(); }
  const char16_t* printerName() const { return printerName_.c_str(); }
  QDConnectionBlock* connectionBlock() { return &block_; }
  // The session lock (level kSession) and the connect gate; see the class comment.
  support::AutoMutex& lock() { return lock_; }
  support::AutoMutex& connectGate() { return connectGate_; }

  // With the session's own block: the state becomes Connected and the cached data is
  // cleared; with null: ConnectFailed. Nothing changes once Connected, or for another
  // block.
  void SetConnectResult(const QDConnectionBlock* block);
  // Adds bits to the key bits of every setting of batch, merges batch into the cache and
  // marks bits done (and no longer failed). With a null batch or bits 0 only the done
  // mask changes (by bits).
  void Absorb(const model::KVCache* batch, uint32_t bits);
  // Empties the cache and the key bits and clears the done and failure masks.
  void ClearData();
  // Waits for every queued operation and drops it; a session that had tried to connect
  // goes back to NotConnected. Used once the session is disconnected.
  void DrainAndReset();

  // --- The request queue, for the public operations above and for tests.

  // Appends an operation for mask (none for 0), wakes the worker and makes sure one runs.
  void QueueOperation(uint32_t mask);
  // Waits, operation by operation in queue order, until every bit of bits is done or no
  // operation is left; 1 when every bit is done (never for bits 0).
  int WaitFor(uint32_t bits);
  // Deletes every queued operation whose mask lies within mask.
  void DropOperations(uint32_t mask);
  // Keeps any worker from being started again and waits for the running one (if any),
  // which ends once it has run what is queued.
  void StopWorker();
  // The number of queued operations (for tests).
  size_t QueuedOperations() const;
  // True while a worker thread runs (for tests).
  bool WorkerRunning() const;

 private:
  // QueueOperation and EnsureWorkerLocked for a caller that holds the lock.
  void QueueOperationLocked(uint32_t mask);
  // Starts a worker unless one is running; the caller holds the lock. When no thread can
  // be made, every waiting operation is completed with its bits marked failed (notRun).
  void EnsureWorkerLocked();
  // Records that the operation of bit failed, unless the bit was done meanwhile.
  void RecordFailure(uint32_t bit);
  void ClearDataLocked();
  uint32_t WorkerThread();
  uint32_t PPDThread();

  CBiDiSessionHost& host_;
  std::atomic<uint32_t> closed_{0};
  mutable support::AutoMutex lock_;
  support::AutoMutex connectGate_;
  QDConnectionBlock block_{};
  SessionState state_ = NotConnected;
  model::KVCache cache_;
  uint32_t doneMask_ = 0;
  uint32_t failedMask_ = 0;
  uint32_t notConnectedMask_ = 0;
  uint32_t notRunMask_ = 0;
  std::map<model::SoupSlotID, uint32_t> keyBits_;
  std::list<std::unique_ptr<CBiDiOperation>> operations_;
  std::unique_ptr<platform::Thread> worker_;
  bool workerRunning_ = false;  // worker_ has not yet decided to end
  const std::u16string ppdPath_;
  const std::u16string address_;
  const std::u16string printerName_;
  bool stopWorker_ = false;
  std::unique_ptr<platform::Thread> ppdThread_;
  std::unique_ptr<platform::Event> ppdDone_;
  std::u16string ppdTarget_;
  bool ppdFailed_ = false;
};

}  // namespace session
