// A fake IPP printer on a free loopback port that answers Get-Printer-Attributes the way a
// hostile printer would: with a given body (deeply nested, carrying injections), or
// without end (a header line or a body drip-fed, endless header lines, endless chunked
// attributes, an answer of tens of megabytes). The first `good` connections are answered
// with a good body, so that a test can connect before the printer turns.
//
// A printer server of several resources (kResources) answers each with a body of its own
// and any other resource with 404, as a print server with several queues does.
// Every printer records the resource of each request it read, so that a test can count
// what reached it.
//
// One thread serves one connection at a time; it stops (and closes everything) on
// destruction.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ipp_test {

class HostilePrinter {
 public:
  enum Mode {
    kBody,              // Content-Length and the given body
    kDripHeaderLine,    // one header line that never ends, a byte every 100 ms
    kEndlessHeaders,    // header lines without end, as fast as the client reads
    kDripBody,          // the given body, a byte every 100 ms
    kEndlessChunked,    // chunked attributes without end, as fast as the client reads
    kHuge,              // a Content-Length of 50 MB of attributes, sent as fast as read
    kResources,         // the body of the requested resource, else 404
  };
  HostilePrinter(Mode mode, std::string body, std::string good = std::string(), int goodConnections = 0);
  // kResources: resource path ("/ipp/print") to its answer body.
  explicit HostilePrinter(std::map<std::string, std::string> resources);
  ~HostilePrinter();

  int port() const { return port_; }
  std::string uri() const { return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print"; }
  // The resource of every request read so far, in order.
  std::vector<std::string> requests() const;

 private:
  void Start();
  void Serve();
  void Answer(int client, bool good);
  bool Send(int client, const std::string& bytes);

  Mode mode_;
  std::map<std::string, std::string> resources_;
  mutable std::mutex requestsLock_;
  std::vector<std::string> requests_;  // guarded by requestsLock_
  std::string body_;
  std::string good_;
  int goodLeft_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// IPP encoding helpers for the tests' answers (big-endian, as on the wire).
namespace ipp_bytes {
std::string Attribute(uint8_t tag, const std::string& name, const std::string& value);
// An answer header (IPP 2.0, successful-ok, request 1) with the operation attributes.
std::string Header();
// media-col-default nested depth levels deep, in a whole answer.
std::string DeepAnswer(int depth);
}  // namespace ipp_bytes

}  // namespace ipp_test
