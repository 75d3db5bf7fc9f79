// Whole-fragment I/O on a connected blocking stream socket: the client side of the runtime
// (the server reads through its event loop, rpc/connection.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "rpc/pdu.h"
#include "support/byte_reader.h"

namespace rpc {

// Writes every byte (retrying short writes and EINTR; never raises SIGPIPE).
bool WriteAll(int fd, const uint8_t* data, size_t size);
inline bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  return WriteAll(fd, bytes.data(), bytes.size());
}

enum class ReadResult { kOk, kClosed, kTimedOut, kBroken };

// Reads fragments from a socket that only this reader reads. Each Read gives one fragment:
// kClosed when the peer closed the connection before a new fragment began; kBroken for an
// error, an end in the middle of a fragment or a declared length shorter than the header
// (the stream cannot be kept in frame after that); kTimedOut when a receive time-out set on
// the socket expired before the fragment began. It receives as much as has arrived (up to
// one largest fragment, 65535 bytes, and a header) and keeps what lies beyond the fragment
// for the next call, so a fragment that has arrived whole costs one receive. The buffer is
// made at the first read and kept.
class FragmentReader {
 public:
  // fragment: where the fragment lies in the reader's buffer, valid until the next Read.
  ReadResult Read(int fd, support::ByteReader* fragment, PduHeader* header);
  // The same with a copy of the fragment.
  ReadResult Read(int fd, std::vector<uint8_t>* fragment, PduHeader* header);

 private:
  // Receives until at least size bytes are buffered: 0 done, 1 closed with nothing
  // buffered, -1 error or a partial fragment, -2 time-out with nothing buffered.
  int Fill(int fd, size_t size);

  // One largest fragment (its length is 16 bits) and the header of the next.
  static constexpr size_t kBufferSize = UINT16_MAX + kHeaderSize;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t begin_ = 0;  // the buffered bytes are [begin_, end_)
  size_t end_ = 0;
};

}  // namespace rpc
