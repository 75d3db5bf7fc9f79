/*
 * Carries out the interface's procedures by passing each call to the server or to the session
 * behind the opaque pointer. Arguments are checked first, and a null one that a procedure needs
 * gives 0 or null without reaching either object. Results that arrive as raw arrays are copied
 * into vectors, and running out of memory in that copy becomes a result of 0 instead of an
 * exception. BiDiOpen yields the pointer that the other calls take, and BiDiClose ends its use.
 */
#include "service/bidi_procedures.h"

#include <algorithm>
#include <memory>
#include <new>

#include "session/bidi_connection.h"
#include "support/str_convert.h"

namespace service {
namespace {

session::CBiDiConnection* SessionOf(void* session) {
  return static_cast<session::CBiDiConnection*>(session);
}

}  // namespace

void* BiDiProcedures::BiDiOpen(const char16_t* ppd_path, const char16_t* address,
                               const char16_t* printer_name) {
  if (ppd_path == nullptr || address == nullptr || server_ == nullptr) return nullptr;
  std::unique_ptr<session::CBiDiConnection> session(
      new (std::nothrow) session::CBiDiConnection(*server_, ppd_path, address, printer_name));
  // Ownership passes to the server here, and the caller gets only a plain pointer. Because of
  // nothrow, a failed allocation of the session reaches AddSession as an empty pointer.
  return server_->AddSession(std::move(session));
}

void BiDiProcedures::BiDiClose(void* session) {
  // One write and a flush, so that lines of concurrent closes never interleave and a
  // reader of a pipe sees each at once.
  std::fputs(kShutdownLine, out_);
  std::fflush(out_);
  // The line above is written even when there is no session or server to close. The pointer must
  // not be used after this call.
  if (session != nullptr && server_ != nullptr) server_->CloseSession(SessionOf(session));
}

void BiDiProcedures::BiDiRequest(void* session, int32_t mask) {
  // The wire type is signed and the session takes unsigned bits; the cast keeps the pattern, so -1
  // becomes 0xFFFFFFFF.
  if (session != nullptr) SessionOf(session)->Request(static_cast<uint32_t>(mask));
}

int32_t BiDiProcedures::BiDiGetData(void* session, int32_t what, std::vector<char16_t>* data) {
  // Cleared before any check, so that every path returning 0 leaves an empty array.
  data->clear();
  if (session == nullptr) return 0;
  uint32_t count = 0;
  std::unique_ptr<char16_t[]> text =
      SessionOf(session)->GetDataText(static_cast<uint32_t>(what), &count);
  if (text == nullptr || count == 0) return 0;
  try {
    data->assign(text.get(), text.get() + count);
  } catch (const std::bad_alloc&) {
    data->clear();
    return 0;
  }
  return 1;
}

int32_t BiDiProcedures::BiDiIsConnected(void* session) {
  return session != nullptr ? SessionOf(session)->IsConnected(nullptr) : 0;
}

int32_t BiDiProcedures::BiDiIsConnectedTo(void* session, const char16_t* address) {
  // A null address is refused here because BiDiIsConnected uses null for the question without an
  // address.
  if (session == nullptr || address == nullptr) return 0;
  return SessionOf(session)->IsConnected(address);
}

int32_t BiDiProcedures::BiDiStartDiscover(void* session, const char16_t* first,
                                          const char16_t* second, int32_t value) {
  // The session is not checked: discovery belongs to the server, which receives the pointer as it
  // is, null included.
  if (server_ == nullptr || first == nullptr || second == nullptr) return 0;
  return server_->StartDiscover(first, second, value, session);
}

int32_t BiDiProcedures::BiDiDiscover(void* session, const char16_t* first,
                                     const char16_t* second, int32_t value,
                                     std::vector<char16_t>* data) {
  data->clear();
  if (server_ == nullptr || first == nullptr || second == nullptr) return 0;
  uint32_t size = 0;
  char* bytes = nullptr;
  if (server_->Discover(first, second, value, &size, &bytes, session) == 0) return 0;
  // Takes over the array before DiscoveryElements allocates, so it is freed even if that throws.
  std::unique_ptr<char[]> owned(bytes);
  try {
    *data = DiscoveryElements(bytes, size);
  } catch (const std::bad_alloc&) {
    data->clear();
    return 0;
  }
  return 1;
}

int32_t BiDiProcedures::BiDiStartGetPPD(void* session, const char16_t* path) {
  if (session == nullptr || path == nullptr) return 0;
  return SessionOf(session)->StartGetPPD(path);
}

int32_t BiDiProcedures::BiDiGetPPD(void* session, const char16_t* path) {
  if (session == nullptr || path == nullptr) return 0;
  return SessionOf(session)->FetchPPD(path);
}

int32_t BiDiProcedures::BiDiGetStatus(void* session, int32_t mask,
                                      bidi_rpc::BiDiRequestStatus* status) {
  *status = {};
  if (session == nullptr) return 0;
  // Assumes that the caller passed a usable status, which was zeroed above and stays so without a
  // session.
  const session::RequestStatus found = SessionOf(session)->Status(static_cast<uint32_t>(mask));
  status->done = static_cast<int32_t>(found.done);
  status->failed = static_cast<int32_t>(found.failed);
  status->notConnected = static_cast<int32_t>(found.notConnected);
  status->notRun = static_cast<int32_t>(found.notRun);
  return 1;
}

std::vector<char16_t> DiscoveryElements(const char* bytes, uint32_t size) {
  // The size is fixed by the byte count before anything is converted, so the untouched tail is
  // already zero. For the four bytes EF BB BF 41 the result is U+FEFF, U+0041, 0, 0.
  std::vector<char16_t> elements(size, u'\0');
  if (size == 0 || bytes == nullptr) return elements;
  char16_t* converted = nullptr;
  const uint32_t count = support::Convert(support::StrConvert(platform::kCodePageAnsi),
                                          converted, bytes, size, /*detect_bom=*/true);
  if (converted != nullptr) {
    // The smaller of the two counts keeps the copy inside elements, whatever length the conversion
    // reports.
    std::copy_n(converted, std::min(count, size), elements.begin());
    delete[] converted;
  }
  return elements;
}

}  // namespace service
