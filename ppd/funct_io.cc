/*
 * Feeds a stream from a plug-in, either through the buffer with Fill or straight into the caller's
 * memory with Read. Prepare supplies the buffer and opens the source; after that state_ decides
 * whether a transfer may run, status_ carries the outcome code, and end_flag_ records that a read
 * came up short.
 */
#include "ppd/funct_io.h"

#include <new>

#include "platform/last_error.h"
#include "ppd/io_plugin.h"

namespace PPDParser {

CFunctIO::CFunctIO(CBaseIOPlugIn* plugIn) : plug_in_(plugIn) {}

// Virtual dispatch in a destructor stops at this class, so CFunctIO's own Close runs, and the
// plug-in must still exist.
CFunctIO::~CFunctIO() { Close(); }

int CFunctIO::Prepare() {
  own_buffer_.reset(new (std::nothrow) uint8_t[StreamBufferSize]);
  if (!own_buffer_) return 0;
  SetBuffer(own_buffer_.get(), StreamBufferSize, 0);
  state_ = StreamState::Prepared;
  status_ = IO_OK;
  Open();
  if (state_ == StreamState::Failed) {
    Close();
    // The stream keeps no pointer to the freed buffer: a later Fill reads nothing.
    own_buffer_.reset();
    SetBuffer(nullptr, 0, 0);
  }
  return 1;
}

int CFunctIO::Open() {
  switch (state_) {
    case StreamState::Failed: {
      // Close overwrites both state_ and status_, so the old status is saved first and put back
      // afterwards.
      const StreamStatus before = status_;
      Close();
      state_ = StreamState::Failed;
      status_ = before;
      return 0;
    }
    case StreamState::Usable:
      Close();
      state_ = StreamState::Failed;
      status_ = IO_ALREADY_OPEN;
      return 0;
    case StreamState::Prepared:
      break;
  }
  if (plug_in_ != nullptr && plug_in_->Open(CBaseIOPlugIn::kModeRead)) {
    state_ = StreamState::Usable;
    status_ = IO_OK;
    return 1;
  }
  Close();
  state_ = StreamState::Failed;
  status_ = IO_OPEN_FAILED;
  return 0;
}

int CFunctIO::Close() {
  const int closed = plug_in_ != nullptr ? plug_in_->Close() : 0;
  if (closed) {
    state_ = StreamState::Usable;
    status_ = IO_OK;
  } else {
    state_ = StreamState::Failed;
    status_ = IO_CLOSE_FAILED;
  }
  Reset();
  return closed;
}

int CFunctIO::Fill() {
  if (state_ != StreamState::Usable || end_flag_) {
    state_ = StreamState::Failed;
    status_ = IO_READ_FAILED;
    return 0;
  }
  // Without a buffer (its source never opened) there is no room to offer: nothing is read.
  uint32_t room = 0;
  uint32_t n = 0;
  if (buffer_ != nullptr) {
    CompactBuffer();
    room = static_cast<uint32_t>(capacity_ - length_);
    if (room > 0) n = plug_in_->Read(buffer_ + length_, room);
    if (n > room) n = room;  // never trust a count beyond what was offered
    SetBuffer(buffer_, capacity_, length_ + static_cast<int32_t>(n));
  }
  if (n == 0 && platform::GetLastError() != platform::ERROR_HANDLE_EOF) {
    state_ = StreamState::Failed;
    status_ = IO_READ_FAILED;
    return 0;
  }
  // A short read marks the end but still succeeds: 3000 bytes into a room of 10240 return 1, and
  // the next Fill fails.
  if (n < room) end_flag_ = 1;
  return 1;
}

// Goes past the buffer. When 40 of 100 requested bytes arrive, outCount gets 40 and the result is
// 1 with IO_NO_MORE_DATA; zero bytes at the end of the source return 0.
int CFunctIO::Read(void* buffer, uint32_t count, uint32_t* outCount) {
  status_ = IO_NOT_USABLE;
  if (state_ != StreamState::Usable || buffer == nullptr || count == 0) return 0;
  const uint32_t n = plug_in_->Read(buffer, count);
  status_ = IO_NO_MORE_DATA;
  if (n == 0 && platform::GetLastError() != platform::ERROR_HANDLE_EOF) return 0;
  if (outCount != nullptr) *outCount = n;
  if (n == count) {
    status_ = IO_OK;
    return 1;
  }
  end_flag_ = 1;
  return n != 0 ? 1 : 0;
}

int CFunctIO::Seek(int32_t offset) {
  status_ = IO_NOT_USABLE;
  if (state_ != StreamState::Usable) return 0;
  status_ = IO_NO_MORE_DATA;
  // Buffered bytes belong to the old position, so they go before the plug-in moves and stay
  // dropped if it refuses.
  Reset();
  if (!plug_in_->Seek(offset)) return 0;
  stream_offset_ = offset;
  status_ = IO_OK;
  return 1;
}

}  // namespace PPDParser
