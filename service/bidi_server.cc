#include "service/bidi_server.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "config/cfg_settings_manager.h"
#include "platform/tick.h"
#include "session/connect_session.h"
#include "session/lock_order.h"
#include "support/singleton.h"
#include "support/sleep.h"

namespace service {
namespace {

constexpr uint32_t kThreadPollMs = 100;

std::u16string TextOf(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

}  // namespace

CBiDiServer::CBiDiServer(const char16_t* libraryFileName, ServerOptions options)
    : options_(std::move(options)),
      registry_(kRegistryGuid, libraryFileName),
      registryMutex_(kRegistryMutexName) {
  support::AutoLock hold(registryMutex_);
  // Another server process holds this registry: it serves the library, this one must not
  // load it a second time. Without the registry mutex nothing would keep two servers
  // apart, so then none is loaded either.
  if (registryMutex_.ok() && registry_.ServerInstanceCount() == 0 && libraryFileName != nullptr) {
    library_ = session::ControllerLibrary::Load(libraryFileName);
  }
  exports_ = library_ ? &library_->Exports() : nullptr;
  initialised_.store(0);
  libraryContext_ = nullptr;
  // Counted whether or not a library was loaded; given back at destruction.
  registry_.AddServerInstance();
}

CBiDiServer::~CBiDiServer() {
  {
    support::AutoLock hold(registryMutex_);
    // 1. The discovery request: its thread may still be in the library.
    std::unique_ptr<platform::Thread> thread;
    {
      support::AutoLock server(serverLock_);
      thread = std::move(requestThread_);
    }
    AwaitThread(std::move(thread));
    // Threads of dropped requests that no later request waited for.
    std::vector<std::unique_ptr<platform::Thread>> retired;
    {
      support::AutoLock server(serverLock_);
      retired.swap(retiredThreads_);
    }
    for (auto& old : retired) AwaitThread(std::move(old));
    {
      support::AutoLock server(serverLock_);
      requestDone_.reset();
      discoveryResult_.reset();
    }
    // 2. The sessions still open, then the library's termination. Sessions of a library
    // that never initialised hold no connection, but their workers refer to this
    // server, so they go in every case.
    CloseAllSessions();
    if (initialised_.load() != 0) {
      exports_->Terminate(&libraryContext_);
      initialised_.store(0);
    }
    // 3. Unload the library; 4. give back the server instance; 5. forget the entry points.
    library_.reset();
    registry_.RemoveServerInstance();
    exports_ = nullptr;
  }
  // The request strings, both mutexes and the registry go with the members.
}

const ControllerExports* CBiDiServer::Exports() const { return exports_; }

session::CBiDiConnection* CBiDiServer::AddSession(
    std::unique_ptr<session::CBiDiConnection> session) {
  if (!session) return nullptr;
  session::OrderedLock hold(serverLock_, session::LockLevel::kServer);
  sessions_.push_back(std::move(session));
  return sessions_.back().get();
}

bool CBiDiServer::CloseSession(session::CBiDiConnection* session) {
  std::unique_ptr<session::CBiDiConnection> closing;
  {
    session::OrderedLock hold(serverLock_, session::LockLevel::kServer);
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
      if (it->get() == session) {
        session->MarkClosed();
        // Whatever discovery it asked for, it will not harvest.
        std::erase(requestAskers_, static_cast<const void*>(session));
        closing = std::move(*it);
        sessions_.erase(it);
        break;
      }
    }
  }
  // Destroyed with no lock held: its worker may still need the server lock to finish.
  return closing != nullptr;
}

size_t CBiDiServer::SessionCount() {
  session::OrderedLock hold(serverLock_, session::LockLevel::kServer);
  return sessions_.size();
}

void CBiDiServer::CloseAllSessions() {
  std::list<std::unique_ptr<session::CBiDiConnection>> closing;
  {
    session::OrderedLock hold(serverLock_, session::LockLevel::kServer);
    closing.swap(sessions_);
  }
  for (auto& session : closing) {
    if (session) session->MarkClosed();
  }
  // Destroyed in opening order, with no lock held (see CloseSession).
  closing.clear();
}

void CBiDiServer::DropClosedSessions() {
  std::list<std::unique_ptr<session::CBiDiConnection>> dropped;
  {
    session::OrderedLock hold(serverLock_, session::LockLevel::kServer);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      auto next = std::next(it);
      if (*it == nullptr || (*it)->IsClosed()) dropped.splice(dropped.end(), sessions_, it);
      it = next;
    }
  }
}

int CBiDiServer::ConnectSession(session::CBiDiConnection& session) {
  return session::ConnectSession(*this, session);
}

void CBiDiServer::DisconnectSession(session::CBiDiConnection& session) {
  session::DisconnectSession(*this, session);
}

bool CBiDiServer::InitializeLibrary() {
  if (initialised_.load(std::memory_order_acquire) != 0) return true;
  support::AutoLock hold(serverLock_);
  if (initialised_.load(std::memory_order_relaxed) != 0) return true;
  if (exports_ == nullptr) return false;
  if (exports_->Initialize(&libraryContext_) < 0) return false;
  initialised_.store(1, std::memory_order_release);
  return true;
}

int CBiDiServer::StartDiscover(const char16_t* first, const char16_t* second, int32_t value,
                              const void* asker) {
  support::AutoLock hold(serverLock_);
  return StartDiscoverLocked(first, second, value, asker);
}

bool CBiDiServer::RequestAbandonedLocked() const {
  if (requestWaiters_ > 0) return false;
  if (requestAskers_.empty() && !requestAnonymous_) return true;
  // Finished, and nobody came for the result in time. The unsigned difference is right
  // across a wrap of the tick count.
  return requestFinishedAt_.has_value() &&
         Now() - *requestFinishedAt_ >= options_.discoveryHoldMs;
}

void CBiDiServer::DropRequestLocked() {
  // A thread still in the library finishes on its own; the next request's thread waits
  // for it before calling the library, and its result is not kept.
  if (requestThread_) retiredThreads_.push_back(std::move(requestThread_));
  requestDone_.reset();
  discoveryResult_.reset();
  requestAskers_.clear();
  requestAnonymous_ = false;
  requestWaiters_ = 0;
  requestFinishedAt_.reset();
}

int CBiDiServer::StartDiscoverLocked(const char16_t* first, const char16_t* second,
                                     int32_t value, const void* asker) {
  if (requestDone_) {
    if (requestFirst_ == TextOf(first) && requestSecond_ == TextOf(second)) {
      if (asker == nullptr) {
        requestAnonymous_ = true;
      } else if (std::find(requestAskers_.begin(), requestAskers_.end(), asker) ==
                 requestAskers_.end()) {
        requestAskers_.push_back(asker);
      }
      return 1;
    }
    if (!RequestAbandonedLocked()) return 0;
    DropRequestLocked();
  }
  requestFirst_ = TextOf(first);
  requestSecond_ = TextOf(second);
  requestDone_ = std::make_shared<platform::Event>(/*manual_reset=*/true);
  // The new thread waits for the threads of dropped requests (never for itself).
  auto earlier = std::make_shared<std::vector<std::unique_ptr<platform::Thread>>>();
  earlier->swap(retiredThreads_);
  requestThread_ = platform::Thread::Start([this, done = requestDone_, first = requestFirst_,
                                            second = requestSecond_, value, earlier] {
    return RequestThread(done, first, second, value, *earlier);
  });
  if (!requestThread_) {
    retiredThreads_.swap(*earlier);
    requestDone_.reset();
    return 0;
  }
  if (asker == nullptr) {
    requestAnonymous_ = true;
  } else {
    requestAskers_.push_back(asker);
  }
  return 1;
}

uint32_t CBiDiServer::RequestThread(const std::shared_ptr<platform::Event>& done,
                                    const std::u16string& first, const std::u16string& second,
                                    int32_t value,
                                    std::vector<std::unique_ptr<platform::Thread>>& earlier) {
  // One discovery thread in the library at a time: the threads of dropped requests that
  // may still be there go first.
  for (auto& thread : earlier) AwaitThread(std::move(thread));

  if (InitializeLibrary()) {
    uint32_t size = 0;
    char* data = nullptr;
    // The library call runs without the server lock.
    if (exports_->Discover(&libraryContext_, &size, &data, first.c_str(), second.c_str(),
                           value) >= 0) {
      support::AutoLock hold(serverLock_);
      // A library that reports bytes must hand them over; the result of a request that
      // was dropped meanwhile is nobody's.
      if (requestDone_ == done && (data != nullptr || size == 0)) {
        discoveryResult_.emplace(data, data + size);
      }
      exports_->FreeDiscover(&libraryContext_, &data);
    }
  }
  {
    support::AutoLock hold(serverLock_);
    if (requestDone_ == done) requestFinishedAt_ = Now();
  }
  done->Set();
  return 0;
}

int CBiDiServer::Discover(const char16_t* first, const char16_t* second, int32_t value,
                          uint32_t* size, char** data, const void* asker) {
  if (size != nullptr) *size = 0;
  if (data != nullptr) *data = nullptr;
  if (size == nullptr || data == nullptr) return 0;
  std::shared_ptr<platform::Event> done;
  {
    support::AutoLock hold(serverLock_);
    if (StartDiscoverLocked(first, second, value, asker) == 0) return 0;
    done = requestDone_;
    ++requestWaiters_;  // a request somebody waits for is never dropped
  }
  done->Wait();

  // The harvest: only of the request this caller waited for, and only once.
  std::unique_ptr<platform::Thread> thread;
  int result = 0;
  {
    support::AutoLock hold(serverLock_);
    if (requestDone_ != done) return 0;
    if (discoveryResult_) {
      const std::vector<char>& bytes = *discoveryResult_;
      char* copy = new (std::nothrow) char[bytes.size() > 0 ? bytes.size() : 1];
      if (copy != nullptr) {
        if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
        *data = copy;
        *size = static_cast<uint32_t>(bytes.size());
        result = 1;
      }
      discoveryResult_.reset();
    }
    thread = std::move(requestThread_);
    DropRequestLocked();
  }
  AwaitThread(std::move(thread));
  return result;
}

void CBiDiServer::AwaitThread(std::unique_ptr<platform::Thread> thread) {
  if (!thread) return;
  while (!thread->Ended()) support::SleepMs(kThreadPollMs);
  thread->Join();
}

uint32_t CBiDiServer::Now() const {
  return options_.tickSource ? options_.tickSource() : platform::TickCount();
}

bool CBiDiServer::IdleLongEnough() {
  // The record first, then the clock: a client that records activity in between must
  // not look 49 days old. The unsigned 32-bit difference is right across a wrap.
  const uint32_t lastActivity = registry_.LastActivityTick();
  const uint32_t idle = Now() - lastActivity;
  if (idle < options_.idleLimitMs) return false;
  support::AutoLock hold(registryMutex_);
  return registry_.RegisteredClientCount() == 0;
}

bool CBiDiServer::WatchdogPass(ListenerControl& listener) {
  DropClosedSessions();
  if (!stopRequested_.load(std::memory_order_acquire) && !IdleLongEnough()) return false;
  if (!listener.StopListening()) return false;
  listener.UnregisterInterfaces();
  return true;
}

uint32_t CBiDiServer::IdleWatchdog(ListenerControl& listener) {
  do {
    const bool stopping = stopRequested_.load(std::memory_order_acquire);
    watchdogWake_.WaitFor(stopping ? kThreadPollMs : options_.watchdogPeriodMs);
  } while (!WatchdogPass(listener));
  return 0;
}

void CBiDiServer::RequestStop() {
  stopRequested_.store(true, std::memory_order_release);
  watchdogWake_.Set();
}

std::unique_ptr<platform::Thread> CBiDiServer::StartIdleWatchdog(ListenerControl& listener) {
  return platform::Thread::Start([this, &listener] { return IdleWatchdog(listener); });
}

CBiDiServer* GetServer(const char16_t* libraryFileName, const ServerOptions& options) {
  // The configuration manager first: singletons are destroyed in the reverse order of
  // their making, so the server (whose destruction stops the session workers) goes
  // before the manager that those workers use.
  config::CfgSettingsManager::GetManager();
  return support::Singleton<CBiDiServer>::Get(
      [libraryFileName, &options]() -> std::unique_ptr<CBiDiServer> {
        return std::unique_ptr<CBiDiServer>(new (std::nothrow)
                                                CBiDiServer(libraryFileName, options));
      });
}

}  // namespace service
