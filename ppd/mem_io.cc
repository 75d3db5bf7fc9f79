#include "ppd/mem_io.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace PPDParser {

CMemIO::CMemIO(uint8_t* data, uint32_t size) : block_(data), size_(size) {
  // Offsets and lengths of the stream are signed 32-bit: a larger block cannot be served.
  if (data != nullptr && size <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
    SetBuffer(data, static_cast<int32_t>(size), 0);
    state_ = StreamState::Usable;
    status_ = IO_OK;
  }
  if (state_ == StreamState::Failed) {
    block_ = nullptr;
    size_ = 0;
  }
}

CMemIO::~CMemIO() = default;

int CMemIO::Fill() {
  if (state_ != StreamState::Usable || end_flag_) {
    state_ = StreamState::Failed;
    status_ = IO_READ_FAILED;
    return 0;
  }
  // The whole block is in memory: the line buffer becomes the block's unread rest, with
  // any bytes still unread in the line buffer in front of it (they precede the raw
  // position in the block, so the window simply starts earlier).
  const uint32_t unread = static_cast<uint32_t>(length_ - position_);
  const uint32_t from = raw_position_ - unread;
  SetBuffer(block_ + from, static_cast<int32_t>(size_ - from), static_cast<int32_t>(size_ - from));
  raw_position_ = size_;
  end_flag_ = 1;
  return 1;
}

int CMemIO::Read(void* buffer, uint32_t count, uint32_t* outCount) {
  status_ = IO_NOT_USABLE;
  if (state_ != StreamState::Usable || buffer == nullptr || count == 0) return 0;
  status_ = IO_NO_MORE_DATA;
  const uint32_t left = size_ - raw_position_;
  const uint32_t n = count < left ? count : left;
  if (n > 0) std::memcpy(buffer, block_ + raw_position_, n);
  raw_position_ += n;
  if (outCount != nullptr) *outCount = n;
  if (n == count) {
    status_ = IO_OK;
    return 1;
  }
  end_flag_ = 1;
  return left > 0 ? 1 : 0;
}

int CMemIO::Seek(int32_t offset) {
  status_ = IO_NOT_USABLE;
  if (state_ != StreamState::Usable) return 0;
  status_ = IO_NO_MORE_DATA;
  Reset();
  if (offset < 0 || static_cast<uint32_t>(offset) >= size_) return 0;
  raw_position_ = static_cast<uint32_t>(offset);
  stream_offset_ = offset;
  status_ = IO_OK;
  return 1;
}

}  // namespace PPDParser
