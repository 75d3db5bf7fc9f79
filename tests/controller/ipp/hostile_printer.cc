/*
 * Plays an IPP printer on loopback for tests, with helpers that encode its answers. A constructor
 * opens the listener and starts one thread, which takes a client, reads its request headers,
 * records the resource, answers by mode and closes the connection. Answers go out through Send,
 * whose false result ends even the endless ones. The test's thread shares the request list under a
 * mutex and stops the server through an atomic flag.
 */
#include "tests/controller/ipp/hostile_printer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

namespace ipp_test {

namespace ipp_bytes {

// Lengths are two bytes, high byte first: a 300-byte value gets 0x01 0x2c. A length above 65535
// would lose its upper bits. An empty name makes the value a further one of the attribute before
// it.
std::string Attribute(uint8_t tag, const std::string& name, const std::string& value) {
  std::string bytes(1, static_cast<char>(tag));
  bytes += static_cast<char>(name.size() >> 8);
  bytes += static_cast<char>(name.size() & 0xff);
  bytes += name;
  bytes += static_cast<char>(value.size() >> 8);
  bytes += static_cast<char>(value.size() & 0xff);
  bytes += value;
  return bytes;
}

std::string Header() {
  // The explicit length keeps the zero bytes; without it the string would end after the first
  // byte.
  std::string bytes("\x02\x00\x00\x00\x00\x00\x00\x01\x01", 9);
  bytes += Attribute(0x47, "attributes-charset", "utf-8");
  bytes += Attribute(0x48, "attributes-natural-language", "en");
  return bytes;
}

std::string DeepAnswer(int depth) {
  std::string bytes = Header();
  bytes += '\x04';  // printer attributes
  bytes += Attribute(0x34, "media-col-default", "");
  // The outermost collection is already open, so depth 3 opens two more here, each after its
  // member name, and the next loop writes three ends.
  for (int i = 1; i < depth; ++i) {
    bytes += Attribute(0x4a, "", "media-col");
    bytes += Attribute(0x34, "", "");
  }
  for (int i = 0; i < depth; ++i) bytes += Attribute(0x37, "", "");
  bytes += '\x03';
  return bytes;
}

}  // namespace ipp_bytes

HostilePrinter::HostilePrinter(Mode mode, std::string body, std::string good, int goodConnections)
    : mode_(mode), body_(std::move(body)), good_(std::move(good)), goodLeft_(goodConnections) {
  Start();
}

HostilePrinter::HostilePrinter(std::map<std::string, std::string> resources)
    : mode_(kResources), resources_(std::move(resources)), goodLeft_(0) {
  Start();
}

std::vector<std::string> HostilePrinter::requests() const {
  std::lock_guard<std::mutex> hold(requestsLock_);
  return requests_;
}

void HostilePrinter::Start() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // The port in address is zero, so the kernel picks a free one and getsockname reads it back. On
  // failure port_ stays 0 and no thread starts.
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      listen(listener_, 8) != 0) {
    return;
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

HostilePrinter::~HostilePrinter() {
  // The join comes before close, so that Serve never polls a closed descriptor.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) close(listener_);
}

void HostilePrinter::Serve() {
  while (!stop_) {
    pollfd ready{listener_, POLLIN, 0};
    if (poll(&ready, 1, 50) <= 0) continue;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // With goodConnections 2, the first two clients get the good body and the third gets the
    // mode's answer. Once the thread runs, only it touches goodLeft_, so no lock is needed.
    Answer(client, goodLeft_ > 0);
    if (goodLeft_ > 0) --goodLeft_;
    close(client);
  }
}

// Sends all of bytes unless the client has gone or the printer stops; false then.
bool HostilePrinter::Send(int client, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    if (stop_) return false;
    pollfd out{client, POLLOUT, 0};
    if (poll(&out, 1, 50) <= 0) continue;
    // MSG_NOSIGNAL turns a departed client into an error return instead of a SIGPIPE that could
    // end the test process. A send may take only part of the bytes, hence the loop.
    const ssize_t n = send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

void HostilePrinter::Answer(int client, bool good) {
  // The request: headers, then the body of its Content-Length (read loosely: the answer
  // does not depend on it).
  std::string request;
  char buffer[4096];
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (request.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < until) {
    if (stop_) return;
    pollfd in{client, POLLIN, 0};
    if (poll(&in, 1, 50) <= 0) continue;
    const ssize_t n = recv(client, buffer, sizeof(buffer), 0);
    if (n <= 0) return;
    request.append(buffer, static_cast<size_t>(n));
  }
  // "POST /resource HTTP/1.1": the resource is recorded.
  const size_t space = request.find(' ');
  // For "POST /ipp/print HTTP/1.1" space is 4 and end is 15, which gives the 10 characters
  // "/ipp/print". A request without both spaces is recorded as an empty string.
  const size_t end = space == std::string::npos ? space : request.find(' ', space + 1);
  const std::string resource =
      end == std::string::npos ? std::string() : request.substr(space + 1, end - space - 1);
  {
    // Recorded before the answer goes out, so a client that has its answer also finds its request
    // in the list.
    std::lock_guard<std::mutex> hold(requestsLock_);
    requests_.push_back(resource);
  }
  // Whatever of the request body has not come yet is left unread: the answer goes out now.
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\n";
  auto sized = [&ok](const std::string& body) {
    return ok + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  };
  if (mode_ == kResources) {
    auto found = resources_.find(resource);
    Send(client, found != resources_.end()
                     ? sized(found->second) + found->second
                     : std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
  } else if (good) {
    Send(client, sized(good_) + good_);
  } else if (mode_ == kBody) {
    Send(client, sized(body_) + body_);
  } else if (mode_ == kDripHeaderLine || mode_ == kDripBody) {
    // The body drip promises the full Content-Length at once, so the client keeps waiting for the
    // rest. The header drip stops inside a line and sends no line break; its 1048576 bytes at 100
    // ms each last about 29 hours.
    std::string prefix = mode_ == kDripBody ? sized(body_) : ok + "X-Drip: ";
    if (!Send(client, prefix)) return;
    const std::string drip = mode_ == kDripBody ? body_ : std::string(1 << 20, 'a');
    for (char c : drip) {
      if (!Send(client, std::string(1, c))) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  } else if (mode_ == kEndlessHeaders) {
    if (!Send(client, ok)) return;
    // A field that libcups keeps, so that repeats are joined to what it holds.
    const std::string line = "Server: " + std::string(4000, 's') + "\r\n";
    while (Send(client, line)) {
    }
  } else if (mode_ == kEndlessChunked) {
    if (!Send(client, ok + "Transfer-Encoding: chunked\r\n\r\n")) return;
    std::string attributes = ipp_bytes::Header() + '\x04';
    while (attributes.size() < 60000) {
      attributes += ipp_bytes::Attribute(0x41, "printer-info", std::string(200, 'x'));
    }
    auto chunk = [](const std::string& data) {
      char size[16];
      std::snprintf(size, sizeof(size), "%zx\r\n", data.size());
      return size + data + "\r\n";
    };
    if (!Send(client, chunk(attributes))) return;
    attributes.clear();
    // Values without a name extend the last printer-info, so repeating this chunk grows one
    // attribute. No end tag or zero-size chunk follows, and the loop runs until Send fails.
    while (attributes.size() < 60000) {
      attributes += ipp_bytes::Attribute(0x41, "", std::string(200, 'x'));
    }
    const std::string more = chunk(attributes);
    while (Send(client, more)) {
    }
  } else if (mode_ == kHuge) {
    constexpr size_t kHugeBytes = 50u << 20;
    if (!Send(client, ok + "Content-Length: " + std::to_string(kHugeBytes) + "\r\n\r\n")) return;
    // Large values, so that the size is what runs out first, not the number of values.
    std::string block = ipp_bytes::Header() + '\x04';
    block += ipp_bytes::Attribute(0x41, "printer-info", std::string(30000, 'x'));
    const std::string more = ipp_bytes::Attribute(0x41, "", std::string(30000, 'x'));
    // The size of the block just sent is added before block becomes more; only the first block
    // carries the header and the attribute's name.
    for (size_t sent = 0; sent < kHugeBytes; sent += block.size(), block = more) {
      if (!Send(client, block)) return;
    }
  }
}

}  // namespace ipp_test
