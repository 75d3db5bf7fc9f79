#include "rpc/socket_io.h"

#include <sys/socket.h>

#include <cerrno>

namespace rpc {
namespace {

// Reads exactly size bytes. 0: done, 1: closed before the first byte, -1: error or a
// partial read, -2: time-out before the first byte.
int ReadExactly(int fd, uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = recv(fd, data + done, size - done, 0);
    if (got > 0) {
      done += static_cast<size_t>(got);
    } else if (got == 0) {
      return done == 0 ? 1 : -1;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (done == 0) return -2;
      return -1;
    } else if (errno != EINTR) {
      return -1;
    }
  }
  return 0;
}

}  // namespace

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t sent = send(fd, data + done, size - done, MSG_NOSIGNAL);
    if (sent > 0) {
      done += static_cast<size_t>(sent);
    } else if (sent < 0 && errno != EINTR) {
      return false;
    }
  }
  return true;
}

ReadResult ReadFragment(int fd, std::vector<uint8_t>* fragment, PduHeader* header) {
  fragment->resize(kHeaderSize);
  const int start = ReadExactly(fd, fragment->data(), kHeaderSize);
  if (start == 1) return ReadResult::kClosed;
  if (start == -2) return ReadResult::kTimedOut;
  if (start != 0) return ReadResult::kBroken;
  if (!DecodeHeader(fragment->data(), fragment->size(), header)) return ReadResult::kBroken;
  if (header->frag_length < kHeaderSize) return ReadResult::kBroken;
  fragment->resize(header->frag_length);
  if (header->frag_length > kHeaderSize &&
      ReadExactly(fd, fragment->data() + kHeaderSize, header->frag_length - kHeaderSize) != 0) {
    return ReadResult::kBroken;
  }
  return ReadResult::kOk;
}

}  // namespace rpc
