#include "controller/ipp/attribute_fetch.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "controller/ipp/answer_limits.h"
#include "controller/ipp/answer_reader.h"
#include "controller/ipp/deadline_watch.h"
#include "controller/ipp/encoding_scanner.h"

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

// How one request on one connection ended.
enum class Exchange {
  kAnswered,   // an IPP answer was read
  kNoAnswer,   // refused, timed out, or a definite HTTP failure: asking again cannot help
  kBroken,     // the printer's answer broke off or could not be read
  kUpgrade,    // the printer asks for TLS first (HTTP 426)
  kShort,      // an IPP answer was read, but it ended before the body the printer announced
};

// How reading the answer body ended.
enum class Body { kRead, kEnded, kTooLarge, kTooDeep, kMalformed };

// Reads the body until the IPP attributes in it have ended, into *bytes, at most
// kMaxAnswerBytes. The scanner checks the encoding as the bytes arrive, so an answer
// nested too deep or holding too many values is refused before all of it is read, and
// libcups never parses one. Every read ends at the deadline (the watch shuts the socket).
Body ReadBody(http_t* http, std::string* bytes) {
  EncodingScanner scanner;
  char chunk[16384];
  for (;;) {
    switch (scanner.Scan(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size())) {
      case EncodingScanner::kComplete: return Body::kRead;
      case EncodingScanner::kTooDeep: case EncodingScanner::kTooMany: return Body::kTooDeep;
      case EncodingScanner::kMalformed: return Body::kMalformed;
      case EncodingScanner::kNeedMore: break;
    }
    if (bytes->size() >= kMaxAnswerBytes) return Body::kTooLarge;
    const size_t want = std::min(sizeof(chunk), kMaxAnswerBytes - bytes->size());
    const ssize_t n = httpRead2(http, chunk, want);
    if (n <= 0) return Body::kEnded;
    bytes->append(chunk, static_cast<size_t>(n));
  }
}

// Whether the IPP answer just read ended before the end of the body that the HTTP
// headers announced (a plain body with a Content-Length, the one form where the bytes
// left are known).
bool EndedShortOfItsLength(http_t* http) {
  auto field = [http](http_field_t name) {
    const char* value = httpGetField(http, name);
    return std::string(value != nullptr ? value : "");
  };
  const std::string coding = field(HTTP_FIELD_CONTENT_ENCODING);
  return field(HTTP_FIELD_TRANSFER_ENCODING).empty() && (coding.empty() || coding == "identity") &&
         httpGetRemaining(http) > 0;
}

HttpConnection Connect(const PrinterAddress& address, Clock::time_point* deadline, int timeoutMs) {
  // The host's addresses are tried one after the other rather than raced: libcups' race
  // of several connects at once sometimes hands back a socket that never gets its request
  // through when many threads connect at the same time.
  std::unique_ptr<http_addrlist_t, AddressListFreer> addresses(
      httpAddrGetList(address.host.c_str(), AF_UNSPEC, std::to_string(address.port).c_str()));
  // Connect in the clear first, so that the timeout callback is in place before a TLS
  // handshake can wait on the peer; ipps then upgrades on a fresh connection.
  HttpConnection http;
  for (http_addrlist_t* one = addresses.get(); one != nullptr && http == nullptr && RemainingMs(*deadline) > 0;
       one = one->next) {
    http_addrlist_t* rest = one->next;
    one->next = nullptr;  // httpConnect2 keeps a copy of the one address
    http.reset(httpConnect2(address.host.c_str(), address.port, one, AF_UNSPEC,
                            HTTP_ENCRYPTION_IF_REQUESTED, 1, RemainingMs(*deadline), nullptr));
    one->next = rest;
  }
  if (http == nullptr) return nullptr;
  // Waits last at most a second before the deadline is looked at again.
  httpSetTimeout(http.get(), std::min(1.0, std::max(timeoutMs, 1) / 1000.0), KeepWaiting, deadline);
  return http;
}

// One Get-Printer-Attributes on a fresh connection. The exchange is done step by step
// rather than with cupsDoRequest, because on an unreadable answer that function first
// reads out the rest of the body the printer announced: a printer whose body falls short
// of its Content-Length and that keeps the connection open would hold the call until the
// deadline. Here an unreadable answer ends the exchange at once.
Exchange AskOnce(const PrinterAddress& address, Clock::time_point* deadline, int timeoutMs,
                 IppMessage* response) {
  HttpConnection http = Connect(address, deadline, timeoutMs);
  if (http == nullptr || RemainingMs(*deadline) == 0) return Exchange::kNoAnswer;
  // From here on, nothing the printer does (sending slowly, or without end) holds the
  // exchange past the deadline. The one exception is the TLS handshake of ipps: libcups
  // makes it on a fresh socket of its own (reconnecting), under its own limit of about
  // 10 s; the watch follows that socket once the handshake is done.
  DeadlineWatch watch(httpGetFd(http.get()), *deadline);
  if (address.secure) {
    if (httpEncryption(http.get(), HTTP_ENCRYPTION_ALWAYS) != 0) return Exchange::kNoAnswer;
    watch.Follow(httpGetFd(http.get()));
  }

  IppMessage request(ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES));
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               address.uri.c_str());
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  // notify-schemes-supported belongs to the subscription-template group, not to "all".
  static const char* const kRequested[] = {"all", "media-col-database", "subscription-template"};
  ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3,
                nullptr, kRequested);

  // Sends the headers and the request (its status is already the answer's when the
  // printer answered early).
  http_status_t status = cupsSendRequest(http.get(), request.get(), address.resource.c_str(),
                                         ippLength(request.get()));
  watch.Follow(httpGetFd(http.get()));  // libcups may have reconnected
  if (status == HTTP_STATUS_CONTINUE || status == HTTP_STATUS_OK) {
    const http_state_t state = httpGetState(http.get());
    if (state != HTTP_STATE_POST_RECV && state != HTTP_STATE_POST_SEND) return Exchange::kBroken;
    // Each httpUpdate reads header lines up to a status of the answer; a printer sending
    // interim answers without end is cut off after kMaxHeaderRounds, one sending header
    // lines without end by the deadline.
    int rounds = 0;
    do {
      status = httpUpdate(http.get());
    } while (status == HTTP_STATUS_CONTINUE && RemainingMs(*deadline) > 0 &&
             ++rounds < kMaxHeaderRounds);
  }
  if (RemainingMs(*deadline) == 0 || watch.fired()) return Exchange::kNoAnswer;
  if (status == HTTP_STATUS_CONTINUE) return Exchange::kNoAnswer;  // interim answers without end
  if (status == HTTP_STATUS_ERROR) return Exchange::kBroken;  // no HTTP answer, or junk
  if (status == HTTP_STATUS_UPGRADE_REQUIRED && !address.secure) return Exchange::kUpgrade;
  if (status != HTTP_STATUS_OK) return Exchange::kNoAnswer;   // a definite "no"

  std::string bytes;
  switch (ReadBody(http.get(), &bytes)) {
    case Body::kRead: break;
    case Body::kTooLarge: case Body::kTooDeep: return Exchange::kNoAnswer;  // asking again cannot help
    case Body::kEnded: case Body::kMalformed:
      return RemainingMs(*deadline) == 0 || watch.fired() ? Exchange::kNoAnswer : Exchange::kBroken;
  }
  IppMessage answer = ParseAnswer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (answer == nullptr) return Exchange::kBroken;
  *response = std::move(answer);
  return EndedShortOfItsLength(http.get()) ? Exchange::kShort : Exchange::kAnswered;
}

// A printer whose answer broke off, or that asks for TLS, is asked again on a fresh
// connection, within the same deadline, a bounded number of times (a peer that always
// answers junk fails fast). So is one whose IPP answer ends before its announced length:
// a printer answering several requests at once has been seen to lose part of one answer
// that way (a collection written empty, the message otherwise well formed). When no
// attempt gives a whole answer, the last one that ended short is taken as it is.
constexpr int kAttempts = 3;

}  // namespace

IppMessage FetchPrinterAttributes(const PrinterAddress& address, int timeoutMs) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  IppMessage response;
  IppMessage endedShort;
  PrinterAddress asked = address;
  Exchange outcome = Exchange::kBroken;
  for (int attempt = 0; attempt < kAttempts && outcome != Exchange::kAnswered &&
                        outcome != Exchange::kNoAnswer;
       ++attempt) {
    if (outcome == Exchange::kUpgrade) asked.secure = true;
    outcome = AskOnce(asked, &deadline, timeoutMs, &response);
    if (outcome == Exchange::kShort) endedShort = std::move(response);
  }
  if (outcome != Exchange::kAnswered && endedShort != nullptr) {
    response = std::move(endedShort);
    outcome = Exchange::kAnswered;
  }
  if (outcome != Exchange::kAnswered ||
      ippGetStatusCode(response.get()) > IPP_STATUS_OK_CONFLICTING) {
    return nullptr;
  }
  // Every value is the printer's choice: cleaned before anything reads it.
  if (!CleanAnswer(response.get())) return nullptr;
  // A printer answers with its printer attributes; an answer without any is no printer's.
  for (ipp_attribute_t* attr = ippFirstAttribute(response.get()); attr != nullptr;
       attr = ippNextAttribute(response.get())) {
    if (ippGetGroupTag(attr) == IPP_TAG_PRINTER) return response;
  }
  return nullptr;
}

}  // namespace ipp
