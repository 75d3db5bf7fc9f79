#include "controller/ipp/attribute_fetch.h"

#include <algorithm>
#include <chrono>
#include <string>

namespace ipp {
namespace {

using Clock = std::chrono::steady_clock;

struct HttpCloser {
  void operator()(http_t* http) const { httpClose(http); }
};
using HttpConnection = std::unique_ptr<http_t, HttpCloser>;

struct AddressListFreer {
  void operator()(http_addrlist_t* list) const { httpAddrFreeList(list); }
};

// libcups calls this when a wait of wait_value has run out; 1 keeps waiting.
int KeepWaiting(http_t*, void* data) {
  return Clock::now() < *static_cast<Clock::time_point*>(data) ? 1 : 0;
}

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<int64_t>(left.count(), 0));
}

}  // namespace

IppMessage FetchPrinterAttributes(const PrinterAddress& address, int timeoutMs) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);

  // The host's addresses are tried one after the other rather than raced: libcups' race
  // of several connects at once sometimes hands back a socket that never gets its request
  // through when many threads connect at the same time.
  std::unique_ptr<http_addrlist_t, AddressListFreer> addresses(
      httpAddrGetList(address.host.c_str(), AF_UNSPEC, std::to_string(address.port).c_str()));
  // Connect in the clear first, so that the timeout callback is in place before a TLS
  // handshake can wait on the peer; ipps then upgrades on a fresh connection.
  HttpConnection http;
  for (http_addrlist_t* one = addresses.get(); one != nullptr && http == nullptr && RemainingMs(deadline) > 0;
       one = one->next) {
    http_addrlist_t* rest = one->next;
    one->next = nullptr;  // httpConnect2 keeps a copy of the one address
    http.reset(httpConnect2(address.host.c_str(), address.port, one, AF_UNSPEC,
                            HTTP_ENCRYPTION_IF_REQUESTED, 1, RemainingMs(deadline), nullptr));
    one->next = rest;
  }
  if (http == nullptr) return nullptr;
  // Waits last at most a second before the deadline is looked at again.
  httpSetTimeout(http.get(), std::min(1.0, std::max(timeoutMs, 1) / 1000.0), KeepWaiting,
                 &deadline);
  if (address.secure && httpEncryption(http.get(), HTTP_ENCRYPTION_ALWAYS) != 0) {
    return nullptr;
  }
  if (RemainingMs(deadline) == 0) return nullptr;

  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               address.uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  // notify-schemes-supported belongs to the subscription-template group, not to "all".
  static const char* const kRequested[] = {"all", "media-col-database", "subscription-template"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3,
                nullptr, kRequested);
  // cupsDoRequest takes the request and frees it.
  IppMessage response(cupsDoRequest(http.get(), request, address.resource.c_str()));
  if (response == nullptr || ippGetStatusCode(response.get()) > IPP_STATUS_OK_CONFLICTING) {
    return nullptr;
  }
  // A printer answers with its printer attributes; an answer without any is no printer's.
  for (ipp_attribute_t* attr = ippFirstAttribute(response.get()); attr != nullptr;
       attr = ippNextAttribute(response.get())) {
    if (ippGetGroupTag(attr) == IPP_TAG_PRINTER) return response;
  }
  return nullptr;
}

}  // namespace ipp
