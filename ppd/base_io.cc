#include "ppd/base_io.h"

#include <cstring>

#include "platform/codepage.h"

namespace PPDParser {

namespace {

constexpr uint8_t kCR = 0x0D;
constexpr uint8_t kLF = 0x0A;

bool IsLineEnd(uint8_t c) { return c == kCR || c == kLF; }

// The length of the text before the first line end of bytes[0, count), or count when
// there is none. Two library scans, which look at many bytes per step, instead of a
// test of every byte against both line ends.
int32_t TextLength(const uint8_t* bytes, int32_t count) {
  const void* lf = std::memchr(bytes, kLF, static_cast<size_t>(count));
  const int32_t limit = lf ? static_cast<int32_t>(static_cast<const uint8_t*>(lf) - bytes) : count;
  const void* cr = std::memchr(bytes, kCR, static_cast<size_t>(limit));
  return cr ? static_cast<int32_t>(static_cast<const uint8_t*>(cr) - bytes) : limit;
}

}  // namespace

CBaseIO::~CBaseIO() = default;

void CBaseIO::SetBuffer(uint8_t* buffer, int32_t capacity, int32_t length) {
  buffer_ = buffer;
  capacity_ = capacity;
  length_ = length;
  position_ = 0;
}

void CBaseIO::Reset() {
  end_flag_ = 0;
  position_ = 0;
  length_ = 0;
  stream_offset_ = 0;
  line_count_ = 0;
}

void CBaseIO::CompactBuffer() {
  const int32_t unread = length_ - position_;
  if (unread > 0 && position_ > 0) std::memmove(buffer_, buffer_ + position_, unread);
  length_ = unread > 0 ? unread : 0;
  position_ = 0;
}

int CBaseIO::SkipLineEnd() {
  status_ = IO_OK;
  if (position_ >= length_) return 1;
  const uint8_t c = buffer_[position_];
  ++stream_offset_;
  ++position_;
  if (position_ >= length_) {
    if (end_flag_) return 1;
    if (!Fill()) return 0;
  }
  if (position_ < length_) {
    const uint8_t d = buffer_[position_];
    if ((c == kCR && d == kLF) || (c == kLF && d == kCR)) {
      ++stream_offset_;
      ++position_;
    }
  }
  return 1;
}

void CBaseIO::DiscardLongLine() {
  for (;;) {
    while (position_ < length_ && !IsLineEnd(buffer_[position_])) {
      ++position_;
      ++stream_offset_;
    }
    if (position_ < length_) return;  // at the line end
    if (!Fill()) return;
  }
}

int CBaseIO::ReadLine(char16_t* out, int32_t maxBytes, int32_t* outLength, int codePage) {
  status_ = IO_NOT_USABLE;
  if (state_ != StreamState::Usable || out == nullptr) return 0;

  status_ = IO_NO_MORE_DATA;
  if (maxBytes <= 0) return 0;
  if (!end_flag_ && length_ - position_ < maxBytes) {
    if (!Fill()) return 0;
  }
  int32_t avail = length_ - position_;
  if (avail > maxBytes) avail = maxBytes;
  if (avail <= 0) return 0;

  const uint8_t* start = buffer_ + position_;
  const int32_t text = TextLength(start, avail);

  if (text == avail && avail == maxBytes) {
    ++line_count_;
    DiscardLongLine();
    if (SkipLineEnd()) status_ = IO_LINE_TOO_LONG;
    return 0;
  }

  stream_offset_ += text;
  position_ += text;
  if (outLength != nullptr) *outLength = text;

  // Consuming the line end refills the buffer when the line end is its last byte, and the
  // refill moves the unread bytes over the line: keep a copy of the line for that case.
  const bool has_line_end = position_ < length_;
  const bool may_refill = has_line_end && position_ + 1 == length_ && !end_flag_;
  if (may_refill) line_copy_.assign(start, start + text + 1);

  const int32_t before = stream_offset_;
  if (!SkipLineEnd()) return 0;
  const int32_t end_bytes = stream_offset_ - before;

  const char* bytes;
  if (may_refill) {
    // The partner of the line end, if it was consumed, is the refilled buffer's first byte.
    if (end_bytes == 2) line_copy_.push_back(buffer_[position_ - 1]);
    bytes = reinterpret_cast<const char*>(line_copy_.data());
  } else {
    bytes = reinterpret_cast<const char*>(start);
  }
  const size_t converted = platform::MultiByteToUtf16(
      codePage, bytes, static_cast<size_t>(text + end_bytes), out,
      static_cast<size_t>(maxBytes) + 1);
  out[converted] = u'\0';
  ++line_count_;
  status_ = IO_OK;
  return 1;
}

}  // namespace PPDParser
