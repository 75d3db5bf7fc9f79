/*
 * Builds string blocks in one pass and reads them in place. The writer clears the header and
 * table, then Append places each string at next_ and records that offset in the table. Finish
 * comes last, because the total it stores is the final next_. On the reading side, Open checks the
 * header and keeps the table position and count that later lookups of an entry depend on.
 */
#include "model/soup_block.h"

#include <cstring>

#include "platform/codepage.h"
#include "support/byte_reader.h"
#include "support/byte_writer.h"

namespace model {

namespace {

constexpr size_t kHeaderSizeField = 0;
constexpr size_t kTableSizeField = 4;
constexpr size_t kTotalSizeField = 8;
constexpr size_t kCountField = 12;

}  // namespace

uint64_t SoupEncodedSize(const char16_t* text, size_t length) {
  if (length == 0) return 1;
  return platform::Utf16ToMultiByte(platform::kCodePageUtf8, text, length, nullptr, 0) + 1;
}

SoupBlockWriter::SoupBlockWriter(uint8_t* buffer, uint32_t size, uint32_t count)
    : buffer_(buffer),
      size_(size),
      count_(count),
      next_(static_cast<uint32_t>(SoupFixedSize(count))) {
  std::memset(buffer_, 0, next_);
}

void SoupBlockWriter::Append(uint32_t slot, const char16_t* text, size_t length) {
  const uint64_t needed = SoupEncodedSize(text, length);
  // next_ moves only at the end, so a string that does not fit or fails to convert takes no room,
  // and the next one starts at the same offset.
  if (next_ + needed > size_) return;
  char* out = reinterpret_cast<char*>(buffer_ + next_);
  const size_t bytes = static_cast<size_t>(needed - 1);
  if (bytes > 0 &&
      platform::Utf16ToMultiByte(platform::kCodePageUtf8, text, length, out, bytes) != bytes) {
    return;
  }
  out[bytes] = '\0';
  // The entry for slot 2 is at 48 + 4 * 2 = 56.
  support::ByteWriter(buffer_, size_).PatchU32(kSoupHeaderSize + 4 * size_t{slot}, next_);
  next_ += static_cast<uint32_t>(needed);
}

uint32_t SoupBlockWriter::Finish() {
  support::ByteWriter header(buffer_, kSoupHeaderSize);
  header.PatchU32(kHeaderSizeField, kSoupHeaderSize);
  header.PatchU32(kTableSizeField, 4 * count_);
  header.PatchU32(kTotalSizeField, next_);
  header.PatchU32(kCountField, count_);
  return next_;
}

bool SoupBlockReader::Open(const void* block, uint32_t size) {
  *this = SoupBlockReader();
  if (block == nullptr || size < kSoupHeaderSize) return false;
  const uint8_t* bytes = static_cast<const uint8_t*>(block);
  const support::ByteReader all(bytes, size);
  const uint32_t header_size = all.U32(kHeaderSizeField);
  if (header_size > kSoupHeaderSize || all.U32(kTotalSizeField) > size) return false;

  // Only the first header_size bytes are header; fields beyond them read as zero.
  uint8_t header[kSoupHeaderSize] = {};
  std::memcpy(header, bytes, header_size);
  const uint32_t count = support::ByteReader(header, sizeof header).U32(kCountField);
  // The sum is taken in 64 bits because a large count would wrap in 32: 4 * 0x40000000 would
  // become 0 and pass the check.
  if (header_size + 4 * static_cast<uint64_t>(count) > size) return false;

  block_ = bytes;
  size_ = size;
  table_ = header_size;
  count_ = count;
  return true;
}

std::string_view SoupBlockReader::Text(uint32_t index) const {
  const std::string_view room = Room(index);
  if (room.empty()) return {};
  const void* nul = std::memchr(room.data(), 0, room.size());
  if (nul == nullptr) return {};
  return room.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - room.data()));
}

size_t SoupBlockReader::ToUtf16(std::string_view text, char16_t* out) {
  if (text.empty()) return 0;
  return platform::MultiByteToUtf16(platform::kCodePageUtf8, text.data(), text.size(), out,
                                    text.size());
}

}  // namespace model
