#include "rpc/socket_io.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace rpc {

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

ReadResult FragmentReader::Read(int fd, std::vector<uint8_t>* fragment, PduHeader* header) {
  support::ByteReader view;
  const ReadResult result = Read(fd, &view, header);
  if (result == ReadResult::kOk) fragment->assign(view.data(), view.data() + view.size());
  return result;
}

ReadResult FragmentReader::Read(int fd, support::ByteReader* fragment, PduHeader* header) {
  // Left uninitialised: only received bytes are ever read from it.
  if (buffer_ == nullptr) buffer_.reset(new uint8_t[kBufferSize]);
  const int start = Fill(fd, kHeaderSize);
  if (start == 1) return ReadResult::kClosed;
  if (start == -2) return ReadResult::kTimedOut;
  if (start != 0) return ReadResult::kBroken;
  if (!DecodeHeader(buffer_.get() + begin_, end_ - begin_, header) ||
      header->frag_length < kHeaderSize) {
    return ReadResult::kBroken;
  }
  if (Fill(fd, header->frag_length) != 0) return ReadResult::kBroken;
  *fragment = support::ByteReader(buffer_.get() + begin_, header->frag_length);
  begin_ += header->frag_length;
  if (begin_ == end_) begin_ = end_ = 0;
  return ReadResult::kOk;
}

int FragmentReader::Fill(int fd, size_t size) {
  if (end_ - begin_ >= size) return 0;
  // A size of at most 65535 fits once begin_ is 0. The recv length below therefore stays above
  // zero while bytes are lacking, and a return of 0 can only mean that the peer closed.
  if (begin_ + size > kBufferSize) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  while (end_ - begin_ < size) {
    const ssize_t got = recv(fd, buffer_.get() + end_, kBufferSize - end_, 0);
    if (got > 0) {
      end_ += static_cast<size_t>(got);
    } else if (got == 0) {
      return end_ == begin_ ? 1 : -1;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return end_ == begin_ ? -2 : -1;
    } else if (errno != EINTR) {
      return -1;
    }
  }
  return 0;
}

}  // namespace rpc
