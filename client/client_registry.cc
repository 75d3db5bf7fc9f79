/*
 * Keeps one registry object per RPC directory and endpoint name, and counts this process's clients
 * in it. For() checks the directory, opens a candidate object, then looks up its key in a
 * process-wide map under a lock and hands out the object stored there. Counting and server queries
 * run under the registry mutex.
 */
#include "client/client_registry.h"

#include <map>
#include <memory>

#include "platform/codepage.h"
#include "rpc/rpc_dir.h"

namespace client {
namespace {

std::string Utf8(const std::u16string& text) {
  // One UTF-16 unit needs at most three UTF-8 bytes (a surrogate pair takes four for its two
  // units), so the result fits; the resize below trims it to the bytes written.
  std::string out(text.size() * 3, '\0');
  out.resize(platform::Utf16ToMultiByte(platform::kCodePageUtf8, text.data(), text.size(),
                                        out.data(), out.size()));
  return out;
}

}  // namespace

ClientRegistry::ClientRegistry(const std::u16string& library)
    : share_(service::kRegistryGuid, library.c_str()),
      registryMutex_(service::kRegistryMutexName) {
  if (share_.Name() != nullptr) endpoint_ = Utf8(share_.Name());
}

ClientRegistry* ClientRegistry::For(const std::u16string& library, std::string* message,
                                    bool* unusable_directory) {
  // Registries by directory and name: two spellings of one library (or two libraries of
  // one base name) share one object, and with it one registration count of this process.
  static std::mutex lock;
  static auto* registries = new std::map<std::string, std::unique_ptr<ClientRegistry>>();
  if (unusable_directory != nullptr) *unusable_directory = false;
  std::string directory, problem;
  if (rpc::EnsureRpcDirectory(&directory, &problem) != rpc::kOk) {
    *message = problem.empty() ? "the RPC directory " + directory + " cannot be used" : problem;
    if (unusable_directory != nullptr) *unusable_directory = true;
    return nullptr;
  }
  std::unique_ptr<ClientRegistry> opened(new ClientRegistry(library));
  if (opened->endpoint_.empty() || !opened->share_.HasView()) {
    *message = "the library name " + Utf8(library) + " gives no service endpoint";
    return nullptr;
  }
  std::lock_guard<std::mutex> hold(lock);
  auto& slot = (*registries)[directory + "/" + opened->endpoint_];
  // When the slot is already filled, the new object is dropped on return and the first one stays
  // in use.
  if (!slot) slot = std::move(opened);
  return slot.get();
}

bool ClientRegistry::Register() {
  support::AutoLock hold(registryMutex_);
  // A mutex that could not be had ends the call before the share's count is touched.
  return registryMutex_.ok() && share_.RegisterClient() != 0;
}

void ClientRegistry::Unregister() {
  support::AutoLock hold(registryMutex_);
  share_.UnregisterClient();
}

uint32_t ClientRegistry::ServerInstances() {
  support::AutoLock hold(registryMutex_);
  return share_.ServerInstanceCount();
}

}  // namespace client
