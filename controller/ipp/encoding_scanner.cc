#include "controller/ipp/encoding_scanner.h"

#include "controller/ipp/answer_limits.h"

namespace ipp {
namespace {

constexpr uint8_t kEndOfAttributes = 0x03;
constexpr uint8_t kFirstValueTag = 0x10;
constexpr uint8_t kExtensionTag = 0x7f;
constexpr uint8_t kBeginCollection = 0x34;
constexpr uint8_t kEndCollection = 0x37;
constexpr size_t kHeaderBytes = 8;  // version, status, request id
constexpr size_t kMaxLength = 32767;  // of a name or a value, as IPP and libcups have it

// Reads a big-endian 16-bit length at offset, when the two bytes are there.
bool ReadU16(const uint8_t* data, size_t size, size_t offset, size_t* value) {
  if (offset > size || size - offset < 2) return false;
  *value = (static_cast<size_t>(data[offset]) << 8) | data[offset + 1];
  return true;
}

}  // namespace

EncodingScanner::Result EncodingScanner::Scan(const uint8_t* data, size_t size) {
  while (final_ == kNeedMore) {
    const size_t before = offset_;
    const Result result = Step(data, size);
    if (result != kNeedMore) final_ = result;
    if (offset_ == before) break;  // the next item is not wholly here yet
  }
  return final_;
}

// Steps over the header or one delimiter or one attribute value, when wholly present.
EncodingScanner::Result EncodingScanner::Step(const uint8_t* data, size_t size) {
  if (!headerDone_) {
    if (size < kHeaderBytes) return kNeedMore;
    headerDone_ = true;
    offset_ = kHeaderBytes;
    return kNeedMore;
  }
  if (offset_ >= size) return kNeedMore;
  const uint8_t tag = data[offset_];
  if (tag < kFirstValueTag) {  // a group delimiter: never inside a collection
    if (depth_ != 0) return kMalformed;
    ++offset_;
    return tag == kEndOfAttributes ? kComplete : kNeedMore;
  }
  size_t at = offset_ + 1;
  if (tag == kExtensionTag) {  // the real tag follows in four bytes
    if (size - at < 4) return kNeedMore;
    if (data[at] & 0x80) return kMalformed;  // libcups refuses these too
    at += 4;
  }
  size_t nameLength = 0;
  if (!ReadU16(data, size, at, &nameLength)) return kNeedMore;
  at += 2;
  if (nameLength > kMaxLength) return kMalformed;
  if (size - at < nameLength) return kNeedMore;
  at += nameLength;
  size_t valueLength = 0;
  if (!ReadU16(data, size, at, &valueLength)) return kNeedMore;
  at += 2;
  if (valueLength > kMaxLength) return kMalformed;
  if (size - at < valueLength) return kNeedMore;
  at += valueLength;

  if (++values_ > kMaxAnswerValues) return kTooMany;
  if (tag == kBeginCollection) {
    if (++depth_ > kMaxCollectionDepth) return kTooDeep;
    if (depth_ > deepest_) deepest_ = depth_;
  } else if (tag == kEndCollection) {
    if (depth_ == 0) return kMalformed;
    --depth_;
  }
  offset_ = at;
  return kNeedMore;
}

}  // namespace ipp
