// The C functions of the client library over the BiDiRpc client stubs. Each session owns
// its connection and its context handle; the process's registration in the library's
// registry follows the sessions (see client_registry.h).
#include "client/bidi_client.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/bidi_rpc_client.h"
#include "client/client_registry.h"
#include "client/service_launcher.h"
#include "platform/codepage.h"

struct BiDiClientSession {
  client::ClientRegistry* registry = nullptr;
  std::unique_ptr<bidi_rpc::BiDiRpcClient> rpc;
  rpc::ContextHandle handle;
};

namespace {

thread_local BiDiClientError t_error = BIDI_CLIENT_OK;
thread_local std::string t_message;

int Fail(BiDiClientError error, std::string message) {
  t_error = error;
  t_message = std::move(message);
  return 0;
}

void Succeed() {
  t_error = BIDI_CLIENT_OK;
  t_message.clear();
}

// A time in milliseconds from the environment, or fallback when unset or not a number.
int EnvMilliseconds(const char* name, int fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return *end == '\0' && value >= 0 && value <= 86400000 ? static_cast<int>(value) : fallback;
}

std::u16string Utf16(const char* text) {
  const size_t length = std::strlen(text);
  std::u16string out(length, u'\0');
  out.resize(platform::MultiByteToUtf16(platform::kCodePageUtf8, text, length, out.data(),
                                        out.size()));
  return out;
}

std::string Utf8(const char16_t* text, size_t length) {
  std::string out(length * 3, '\0');
  out.resize(platform::Utf16ToMultiByte(platform::kCodePageUtf8, text, length, out.data(),
                                        out.size()));
  return out;
}

// The PPD target as the service must see it: the controller libraries take absolute paths
// only, since the service's working folder is not the caller's. A relative path is
// resolved against this process's working folder; an absolute one, or one that cannot be
// resolved (no working folder), is passed as it is.
std::u16string AbsoluteTarget(const char16_t* path) {
  std::u16string target(path);
  if (target.empty() || target[0] == u'/') return target;
  std::unique_ptr<char, decltype(&std::free)> folder(getcwd(nullptr, 0), &std::free);
  if (folder == nullptr || folder.get()[0] != '/') return target;
  std::u16string absolute = Utf16(folder.get());
  if (absolute.back() != u'/') absolute += u'/';
  return absolute + target;
}

std::u16string_view View(const char16_t* text) {
  return text == nullptr ? std::u16string_view() : std::u16string_view(text);
}

// Records client activity and checks the session; false (with the error set) for none.
bool Begin(BiDiClientSession* session) {
  if (session == nullptr || session->rpc == nullptr) {
    return Fail(BIDI_CLIENT_INVALID_ARGUMENT, "no session");
  }
  session->registry->Touch();
  return true;
}

// Turns a call's RPC status into the thread's error; true for a call that was answered.
bool Answered(rpc::Status status) {
  if (status == rpc::kOk) {
    Succeed();
    return true;
  }
  if (status == rpc::kCallTimeout) {
    return Fail(BIDI_CLIENT_CALL_TIMEOUT, "the service did not answer in time");
  }
  return Fail(BIDI_CLIENT_CALL_FAILED,
              "the call to the service failed (RPC status " + std::to_string(status) + ")");
}

// A copy of units in a buffer for BiDiClientFree.
template <typename Unit>
Unit* HandOut(const Unit* units, size_t count) {
  auto* out = static_cast<Unit*>(std::malloc((count == 0 ? 1 : count) * sizeof(Unit)));
  if (out != nullptr && count != 0) std::memcpy(out, units, count * sizeof(Unit));
  return out;
}

}  // namespace

extern "C" {

BiDiClientError BiDiClientLastError(void) { return t_error; }

const char* BiDiClientLastErrorText(void) { return t_message.c_str(); }

BiDiClientSession* BiDiClientOpenW(const char16_t* library, const char16_t* ppdPath,
                                   const char16_t* address, const char16_t* printerName) {
  if (library == nullptr || *library == u'\0' || ppdPath == nullptr || address == nullptr) {
    Fail(BIDI_CLIENT_INVALID_ARGUMENT, "a library, a printer description and an address are needed");
    return nullptr;
  }
  std::string message;
  // A bare controller name ("sim", "ipp") stands for an installed controller library; the
  // resolved file name is what names the service and what the service loads.
  const std::u16string given(library);
  const std::string resolved = client::ControllerLibrary(Utf8(given.data(), given.size()));
  const std::u16string libraryText =
      resolved == Utf8(given.data(), given.size()) ? given : Utf16(resolved.c_str());
  bool unusable_directory = false;
  client::ClientRegistry* registry =
      client::ClientRegistry::For(libraryText, &message, &unusable_directory);
  if (registry == nullptr) {
    Fail(unusable_directory ? BIDI_CLIENT_UNAVAILABLE : BIDI_CLIENT_INVALID_ARGUMENT, message);
    return nullptr;
  }
  // Activity first: a service that finds itself idle must not stop between this client's
  // connecting and its registering.
  registry->Touch();
  client::LaunchRequest request;
  request.library = resolved;
  request.endpoint = registry->endpoint();
  request.server_instances = [registry] { return registry->ServerInstances(); };
  request.start_timeout_ms = EnvMilliseconds("BIDI_START_TIMEOUT_MS", 30000);
  request.options.call_timeout_ms = EnvMilliseconds("BIDI_CALL_TIMEOUT_MS", 0);

  auto session = std::make_unique<BiDiClientSession>();
  session->registry = registry;
  // A service that found itself idle may be on its way out while this client connects:
  // the connection is then dropped before the session opens. Such a service is gone a
  // moment later, so the client connects (or starts one) once more.
  for (int attempt = 0;; ++attempt) {
    const BiDiClientError reached = client::ConnectOrStart(request, &session->rpc, &message);
    if (reached != BIDI_CLIENT_OK) {
      Fail(reached, message);
      return nullptr;
    }
    if (!registry->Register()) {
      Fail(BIDI_CLIENT_UNAVAILABLE, "cannot register with the service's client registry");
      return nullptr;
    }
    registry->Touch();
    const rpc::Status status =
        session->rpc->BiDiOpen(View(ppdPath), View(address), View(printerName), &session->handle);
    if (Answered(status) && !session->handle.IsNull()) return session.release();
    registry->Unregister();
    if (status == rpc::kCallFailed && attempt == 0) {
      session->rpc.reset();
      continue;
    }
    if (status == rpc::kOk) Fail(BIDI_CLIENT_OPEN_REFUSED, "the service opened no session");
    return nullptr;
  }
}

BiDiClientSession* BiDiClientOpenU8(const char* library, const char* ppdPath,
                                    const char* address, const char* printerName) {
  if (library == nullptr || ppdPath == nullptr || address == nullptr) {
    return BiDiClientOpenW(nullptr, nullptr, nullptr, nullptr);
  }
  const std::u16string name = printerName != nullptr ? Utf16(printerName) : std::u16string();
  return BiDiClientOpenW(Utf16(library).c_str(), Utf16(ppdPath).c_str(), Utf16(address).c_str(),
                         printerName != nullptr ? name.c_str() : nullptr);
}

void BiDiClientClose(BiDiClientSession** session) {
  if (session == nullptr || *session == nullptr) return;
  std::unique_ptr<BiDiClientSession> closing(*session);
  *session = nullptr;
  if (!Begin(closing.get())) return;
  // A close that does not reach the service still ends the session there: dropping the
  // connection runs the session down.
  Answered(closing->rpc->BiDiClose(&closing->handle));
  closing->rpc.reset();
  closing->registry->Unregister();
  closing->registry->Touch();
}

int BiDiClientRequest(BiDiClientSession* session, int32_t mask) {
  if (!Begin(session)) return 0;
  return Answered(session->rpc->BiDiRequest(session->handle, mask)) ? 1 : 0;
}

int BiDiClientGetDataW(BiDiClientSession* session, int32_t what, uint32_t* count,
                       char16_t** data) {
  if (count != nullptr) *count = 0;
  if (data != nullptr) *data = nullptr;
  if (count == nullptr || data == nullptr) return Fail(BIDI_CLIENT_INVALID_ARGUMENT, "no result");
  if (!Begin(session)) return 0;
  int32_t result = 0;
  std::vector<char16_t> text;
  if (!Answered(session->rpc->BiDiGetData(session->handle, what, &result, &text))) return 0;
  if (result != 1 || text.empty()) return 0;
  *data = HandOut(text.data(), text.size());
  if (*data == nullptr) return Fail(BIDI_CLIENT_CALL_FAILED, "out of memory");
  *count = static_cast<uint32_t>(text.size());
  return 1;
}

int BiDiClientGetDataU8(BiDiClientSession* session, int32_t what, size_t* size, char** data) {
  if (size != nullptr) *size = 0;
  if (data != nullptr) *data = nullptr;
  if (size == nullptr || data == nullptr) return Fail(BIDI_CLIENT_INVALID_ARGUMENT, "no result");
  uint32_t count = 0;
  char16_t* wide = nullptr;
  if (!BiDiClientGetDataW(session, what, &count, &wide)) return 0;
  // The text holds NULs between its parts: converted as a whole, they stay where they are.
  const std::string text = Utf8(wide, count);
  BiDiClientFree(wide);
  *data = HandOut(text.data(), text.size());
  if (*data == nullptr) return Fail(BIDI_CLIENT_CALL_FAILED, "out of memory");
  *size = text.size();
  return 1;
}

int BiDiClientGetStatus(BiDiClientSession* session, int32_t mask, BiDiClientRequestStatus* status) {
  if (status == nullptr) return Fail(BIDI_CLIENT_INVALID_ARGUMENT, "no result");
  *status = BiDiClientRequestStatus{};
  if (!Begin(session)) return 0;
  bidi_rpc::BiDiRequestStatus answer;
  int32_t result = 0;
  const rpc::Status call = session->rpc->BiDiGetStatus(session->handle, mask, &answer, &result);
  if (call == rpc::kFaultOpRangeError) {
    return Fail(BIDI_CLIENT_STATUS_UNKNOWN, "the service cannot tell how requests went");
  }
  if (!Answered(call) || result != 1) return 0;
  status->done = answer.done & mask;
  status->failed = answer.failed & mask;
  status->notConnected = answer.notConnected & status->failed;
  status->notRun = answer.notRun & status->failed;
  return 1;
}

int BiDiClientIsConnected(BiDiClientSession* session) {
  if (!Begin(session)) return 0;
  int32_t result = 0;
  if (!Answered(session->rpc->BiDiIsConnected(session->handle, &result))) return 0;
  return result == 1 ? 1 : 0;
}

int BiDiClientIsConnectedToW(BiDiClientSession* session, const char16_t* address) {
  if (address == nullptr) return Fail(BIDI_CLIENT_INVALID_ARGUMENT, "no address");
  if (!Begin(session)) return 0;
  int32_t result = 0;
  if (!Answered(session->rpc->BiDiIsConnectedTo(session->handle, address, &result))) return 0;
  return result == 1 ? 1 : 0;
}

int BiDiClientIsConnectedToU8(BiDiClientSession* session, const char* address) {
  if (address == nullptr) return Fail(BIDI_CLIENT_INVALID_ARGUMENT, "no address");
  return BiDiClientIsConnectedToW(session, Utf16(address).c_str());
}

int BiDiClientStartDiscoverW(BiDiClientSession* session, const char16_t* first,
                             const char16_t* second, int32_t value) {
  if (first == nullptr || second == nullptr) return Fail(BIDI_CLIENT_INVALID_ARGUMENT, "no text");
  if (!Begin(session)) return 0;
  int32_t result = 0;
  if (!Answered(session->rpc->BiDiStartDiscover(session->handle, first, second, value,
                                                &result))) {
    return 0;
  }
  return result == 1 ? 1 : 0;
}

int BiDiClientStartDiscoverU8(BiDiClientSession* session, const char* first, const char* second,
                              int32_t value) {
  if (first == nullptr || second == nullptr) return Fail(BIDI_CLIENT_INVALID_ARGUMENT, "no text");
  return BiDiClientStartDiscoverW(session, Utf16(first).c_str(), Utf16(second).c_str(), value);
}

int BiDiClientDiscoverW(BiDiClientSession* session, const char16_t* first,
                        const char16_t* second, int32_t value, uint32_t* count,
                        char16_t** data) {
  if (count != nullptr) *count = 0;
  if (data != nullptr) *data = nullptr;
  if (first == nullptr || second == nullptr || count == nullptr || data == nullptr) {
    return Fail(BIDI_CLIENT_INVALID_ARGUMENT, "no text or no result");
  }
  if (!Begin(session)) return 0;
  int32_t result = 0;
  std::vector<char16_t> text;
  if (!Answered(session->rpc->BiDiDiscover(session->handle, first, second, value, &result,
                                           &text))) {
    return 0;
  }
  if (result != 1) return 0;
  *data = HandOut(text.data(), text.size());
  if (*data == nullptr) return Fail(BIDI_CLIENT_CALL_FAILED, "out of memory");
  *count = static_cast<uint32_t>(text.size());
  return 1;
}

int BiDiClientDiscoverU8(BiDiClientSession* session, const char* first, const char* second,
                         int32_t value, size_t* size, char** data) {
  if (size != nullptr) *size = 0;
  if (data != nullptr) *data = nullptr;
  if (first == nullptr || second == nullptr || size == nullptr || data == nullptr) {
    return Fail(BIDI_CLIENT_INVALID_ARGUMENT, "no text or no result");
  }
  uint32_t count = 0;
  char16_t* wide = nullptr;
  if (!BiDiClientDiscoverW(session, Utf16(first).c_str(), Utf16(second).c_str(), value, &count,
                           &wide)) {
    return 0;
  }
  // The converted text ends at its first NUL; the units after it are padding.
  size_t length = 0;
  while (length < count && wide[length] != u'\0') ++length;
  std::string text = Utf8(wide, length);
  BiDiClientFree(wide);
  text.push_back('\0');
  *data = HandOut(text.data(), text.size());
  if (*data == nullptr) return Fail(BIDI_CLIENT_CALL_FAILED, "out of memory");
  *size = text.size() - 1;
  return 1;
}

int BiDiClientStartGetPPDW(BiDiClientSession* session, const char16_t* path) {
  if (path == nullptr) return Fail(BIDI_CLIENT_INVALID_ARGUMENT, "no path");
  if (!Begin(session)) return 0;
  int32_t result = 0;
  const std::u16string target = AbsoluteTarget(path);
  if (!Answered(session->rpc->BiDiStartGetPPD(session->handle, target.c_str(), &result))) return 0;
  return result == 1 ? 1 : 0;
}

int BiDiClientStartGetPPDU8(BiDiClientSession* session, const char* path) {
  if (path == nullptr) return Fail(BIDI_CLIENT_INVALID_ARGUMENT, "no path");
  return BiDiClientStartGetPPDW(session, Utf16(path).c_str());
}

int BiDiClientGetPPDW(BiDiClientSession* session, const char16_t* path) {
  if (path == nullptr) return Fail(BIDI_CLIENT_INVALID_ARGUMENT, "no path");
  if (!Begin(session)) return 0;
  int32_t result = 0;
  const std::u16string target = AbsoluteTarget(path);
  if (!Answered(session->rpc->BiDiGetPPD(session->handle, target.c_str(), &result))) return 0;
  return result == 1 ? 1 : 0;
}

int BiDiClientGetPPDU8(BiDiClientSession* session, const char* path) {
  if (path == nullptr) return Fail(BIDI_CLIENT_INVALID_ARGUMENT, "no path");
  return BiDiClientGetPPDW(session, Utf16(path).c_str());
}

void BiDiClientFree(void* data) { std::free(data); }

}  // extern "C"
