// The client process's side of the registry that a service shares with its clients: one
// object per registry (per controller library base name) for the life of the process.
// The process counts as one registered client per open session: Register() when a session
// opens, Unregister() when it closes, both under the registry mutex. Every call to the
// service records client activity first (Touch()).
//
// A registration is backed by a liveness mark of the shared record, so the count of a
// process that dies with sessions open is taken back by the next reader, and the service
// stops once it has been idle long enough.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "service/bidi_share.h"
#include "support/auto_mutex.h"

namespace client {

class ClientRegistry {
 public:
  // The registry of library in this process's RPC directory (its objects live there),
  // opened on first use and kept until process exit; null (with a message) when the
  // library's file name gives no registry name or the record cannot be opened.
  // *unusable_directory tells the second kind of failure that comes from the RPC
  // directory (another user's, open to others, not a directory): the message then names
  // it and says what to do.
  static ClientRegistry* For(const std::u16string& library, std::string* message,
                             bool* unusable_directory = nullptr);

  ClientRegistry(const ClientRegistry&) = delete;
  ClientRegistry& operator=(const ClientRegistry&) = delete;

  // The endpoint of the library's service (the registry name, UTF-8).
  const std::string& endpoint() const { return endpoint_; }

  // One more or one less registered client; Register is false when nothing could be
  // counted (the registry mutex or the mark could not be had).
  bool Register();
  void Unregister();
  // Records client activity now.
  void Touch() { share_.RefreshActivity(); }
  // The number of server processes that hold the library (under the registry mutex).
  uint32_t ServerInstances();

 private:
  explicit ClientRegistry(const std::u16string& library);

  service::CBiDiShare share_;
  support::AutoMutex registryMutex_;
  std::string endpoint_;
};

}  // namespace client
