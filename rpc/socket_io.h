// Whole-fragment I/O on a connected blocking stream socket: the client side of the runtime
// (the server reads through its event loop, rpc/connection.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rpc/pdu.h"

namespace rpc {

// Writes every byte (retrying short writes and EINTR; never raises SIGPIPE).
bool WriteAll(int fd, const uint8_t* data, size_t size);
inline bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  return WriteAll(fd, bytes.data(), bytes.size());
}

enum class ReadResult { kOk, kClosed, kTimedOut, kBroken };

// Reads one fragment: the header, then the rest of its declared length. kClosed when the
// peer closed the connection before a new fragment began; kBroken for an error, an end in
// the middle of a fragment or a declared length shorter than the header (the stream
// cannot be kept in frame after that); kTimedOut when a receive time-out set on the socket
// expired before the fragment began. A fragment never exceeds 65535 bytes, the largest
// length the header can declare.
ReadResult ReadFragment(int fd, std::vector<uint8_t>* fragment, PduHeader* header);

}  // namespace rpc
