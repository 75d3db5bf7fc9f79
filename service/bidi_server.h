// CBiDiServer: the one object that all client sessions share. It owns the binding to the
// controller library and the library context every library call receives, the client
// registry (service/bidi_share.h) with the named mutex that guards it, the single
// discovery request that runs on a thread of its own, and the idle watchdog that stops the
// RPC listener once the registry says that no client is registered and none has been
// active for a minute.
//
// The process has one server, reached through GetServer(). The class itself can be
// constructed directly (tests do), with ServerOptions that shorten the watchdog's periods
// and replace its clock.
//
// Locks, in the only order in which both are held: the registry mutex (named, shared by
// every process that uses a registry), then the server lock (this process only). The
// server lock guards the library initialisation, the discovery request and its result,
// and the session list. Library calls are made with no lock held, except
// QDServerInitialize and QDServerFreeDiscover (under the server lock) and
// QDServerTerminate (under the registry mutex, at destruction).
//
// Ownership: the server owns the loaded library and its entry points, the registry, both
// mutexes, the request thread, the request event, the held discovery result and the list
// of open sessions. Sessions refer to it as their CBiDiSessionHost; the ones still open
// when it is destroyed are destroyed first, before the library is terminated.
//
// Sessions: BiDiOpen hands a new session to AddSession; BiDiClose and the rundown of a
// vanished client call CloseSession, which marks it closed and takes it out of the list in
// one step under the server lock, then destroys it outside the lock. So a session in the
// list is never closed, and a closed one is destroyed exactly once, by its closer.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/event.h"
#include "platform/thread.h"
#include "service/bidi_share.h"
#include "service/listener_control.h"
#include "session/bidi_connection.h"
#include "session/controller_library.h"
#include "session/session_host.h"
#include "support/auto_mutex.h"

namespace service {

// The watchdog's timing. The defaults are the service's; tests shorten the period and
// drive the clock themselves.
struct ServerOptions {
  uint32_t watchdogPeriodMs = 15000;  // pause before each pass
  uint32_t idleLimitMs = 60000;       // idleness after which the listener is stopped
  uint32_t discoveryHoldMs = 60000;   // how long a finished discovery waits for its harvest
  std::function<uint32_t()> tickSource;  // the tick count; platform::TickCount when empty
};

class CBiDiServer : public session::CBiDiSessionHost {
 public:
  // Opens the registry of libraryFileName and, unless another server process already
  // holds it or no name is given, loads the library and resolves its entry points (see
  // Exports()). Counts one server instance in the registry in every case.
  explicit CBiDiServer(const char16_t* libraryFileName, ServerOptions options = {});
  CBiDiServer(const CBiDiServer&) = delete;
  CBiDiServer& operator=(const CBiDiServer&) = delete;
  // Under the registry mutex: ends the discovery request, closes the sessions and
  // terminates the library (if it was initialised), unloads the library and gives back
  // the server instance.
  ~CBiDiServer() override;

  // --- CBiDiSessionHost ---
  // The entry points, or null when no library was loaded (missing file, missing entry
  // point, a second server process, no name): the process entry then exits.
  const ControllerExports* Exports() const override;
  QDContext* LibraryContext() override { return &libraryContext_; }
  // Calls QDServerInitialize (under the server lock) unless an earlier call succeeded;
  // true once the library is initialised. A failure is tried again at the next call.
  bool InitializeLibrary() override;

  // The registry; its Name() is the RPC endpoint (null: the service cannot start).
  CBiDiShare& Registry() { return registry_; }
  support::AutoMutex& RegistryMutex() { return registryMutex_; }
  // --- Sessions ---
  // Appends session to the list (under the server lock) and returns it; the server owns
  // it from now on. Null for a null session.
  session::CBiDiConnection* AddSession(std::unique_ptr<session::CBiDiConnection> session);
  // Marks session closed and takes it out of the list under the server lock, then
  // destroys it (stopping its worker, awaiting its description fetch, disconnecting it)
  // with no lock held. False when session is not in the list (nothing is touched then).
  bool CloseSession(session::CBiDiConnection* session);
  // The number of sessions in the list.
  size_t SessionCount();
  // The session layer's connect and disconnect (session/connect_session.h) with this
  // server as the host: ConnectSession first initialises the library if that has not
  // yet succeeded.
  int ConnectSession(session::CBiDiConnection& session);
  void DisconnectSession(session::CBiDiConnection& session);

  // --- Discovery ---
  // One request is current at a time. asker is the session that asks (null: a caller
  // that never goes away); every session that starts or joins a request asks for it.
  //
  // 1 if a request with these two strings is now current (started now or already
  // running or finished but not yet harvested), 0 while a request with other strings is
  // current or when its thread cannot be started. Strings compare exactly; value does not
  // take part in the comparison.
  //
  // A current request with other strings gives way (is dropped, its result with it) when
  // nobody waits for it in Discover and either every session that asked for it has been
  // closed (its clients went away or closed it) or it finished discoveryHoldMs ago
  // (60 s; BIDI_DISCOVERY_HOLD_MS) and is still not harvested. A dropped request that is
  // still in the library is left to finish there; the next request's thread calls the
  // library only after it.
  int StartDiscover(const char16_t* first, const char16_t* second, int32_t value,
                    const void* asker = nullptr);

  // Starts or joins the request as StartDiscover does, waits for its end and harvests it:
  // 1 with *data a new[] buffer of *size bytes (release with delete[]; non-null also for
  // 0 bytes) when this caller took the result, else 0 with *data null and *size 0. Each
  // request is harvested once: of several callers waiting for it, one gets the result.
  int Discover(const char16_t* first, const char16_t* second, int32_t value, uint32_t* size,
               char** data, const void* asker = nullptr);

  // --- Idle watchdog ---
  // One pass: drops closed sessions from the list, then returns true when the service
  // was idle long enough with no registered client and the listener was stopped and its
  // interfaces unregistered.
  bool WatchdogPass(ListenerControl& listener);
  // The watchdog's body: pause, pass, pause, pass... until a pass stops the listener;
  // returns 0 then.
  uint32_t IdleWatchdog(ListenerControl& listener);
  // Runs IdleWatchdog on a thread of its own; listener must outlive the thread. Null when
  // the thread cannot be started.
  std::unique_ptr<platform::Thread> StartIdleWatchdog(ListenerControl& listener);
  // Asks the watchdog to stop the listener at once, idle or not (the process was told to
  // stop): its pause ends now, and its passes stop the listener without asking whether
  // the service is idle, retrying every 100 ms until the listener stops. Safe from any
  // thread.
  void RequestStop();

 private:
  int StartDiscoverLocked(const char16_t* first, const char16_t* second, int32_t value,
                          const void* asker);
  // True when the current request may give way to one with other strings (see
  // StartDiscover). Under the server lock.
  bool RequestAbandonedLocked() const;
  // Forgets the current request and its result; its thread, if any, is retired. Under the
  // server lock.
  void DropRequestLocked();
  // Body of the thread of one discovery request, with the strings it was started with;
  // first waits for the threads of the requests dropped before it (earlier), and
  // signals done at its end.
  uint32_t RequestThread(const std::shared_ptr<platform::Event>& done,
                         const std::u16string& first, const std::u16string& second,
                         int32_t value, std::vector<std::unique_ptr<platform::Thread>>& earlier);
  // Waits for thread to end, polling every 100 ms, and releases it.
  static void AwaitThread(std::unique_ptr<platform::Thread> thread);
  // Takes every session out of the list (under the server lock) and destroys them with
  // no lock held, like CloseSession: a session's destruction waits for its worker, which
  // may be waiting for the server lock to initialise the library.
  void CloseAllSessions();
  // Takes the entries that are null or marked closed out of the list and destroys them.
  void DropClosedSessions();
  uint32_t Now() const;
  // True when the service has been idle for the idle limit with no registered client.
  bool IdleLongEnough();

  // Field order is construction order: the registry first (the name of everything
  // else), the library last.
  const ServerOptions options_;
  CBiDiShare registry_;
  support::AutoMutex registryMutex_;
  support::AutoMutex serverLock_;
  QDContext libraryContext_ = nullptr;
  std::unique_ptr<session::ControllerLibrary> library_;
  const ControllerExports* exports_ = nullptr;
  std::atomic<uint32_t> initialised_{0};
  // Open sessions, in the order they were opened; guarded by serverLock_.
  std::list<std::unique_ptr<session::CBiDiConnection>> sessions_;

  // The discovery request; all guarded by serverLock_. The event's presence means that a
  // request is current; waiters hold their own reference to it.
  std::optional<std::vector<char>> discoveryResult_;
  std::unique_ptr<platform::Thread> requestThread_;
  std::shared_ptr<platform::Event> requestDone_;
  std::u16string requestFirst_;
  std::u16string requestSecond_;
  std::vector<const void*> requestAskers_;  // open sessions that asked for it
  bool requestAnonymous_ = false;           // asked for by a caller without a session
  uint32_t requestWaiters_ = 0;             // Discover callers waiting for it
  std::optional<uint32_t> requestFinishedAt_;  // tick at which its thread finished
  // Threads of dropped requests that may still be in the library, until the next
  // request's thread takes them over to wait for them.
  std::vector<std::unique_ptr<platform::Thread>> retiredThreads_;

  // The watchdog's pause, cut short by RequestStop.
  platform::Event watchdogWake_{/*manual_reset=*/true};
  std::atomic<bool> stopRequested_{false};
};

// The process's server, created on first use with libraryFileName (ignored once it
// exists) and destroyed at process exit. Creation runs under a queue lock of its own, so
// one thread constructs it. Null only when it cannot be made. options (the watchdog's
// timing) are likewise used only when the server is created.
//
// Exit order: the configuration manager is made before the server (GetServer asks for it
// first), so the server, whose destruction stops every session worker, is destroyed
// while the configuration manager that those workers use still exists.
CBiDiServer* GetServer(const char16_t* libraryFileName = nullptr,
                       const ServerOptions& options = {});

}  // namespace service
