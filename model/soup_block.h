// The serialized form of a string pool, as stored in the configuration cache files.
//
//   offset 0   header size (48)          all integers unsigned 32-bit little-endian,
//          4   offset table size (4n)    offsets counted from the start of the block
//          8   total size of the block
//         12   count n of strings
//         16   32 reserved bytes, zero
//         48   n offsets, one per slot in slot order
//     48 + 4n  the strings in slot order, UTF-8, each NUL-terminated, back to back
//
// SoupBlockWriter and SoupBlockReader are the only code that touches these bytes. The
// reader treats its block as untrusted input: it never reads outside the size it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/byte_reader.h"

namespace model {

inline constexpr uint32_t kSoupHeaderSize = 48;

// Bytes taken by the header and the offset table of a block of count strings.
constexpr uint64_t SoupFixedSize(uint64_t count) { return kSoupHeaderSize + 4 * count; }

// Bytes that text (length UTF-16 units) takes in a block: its UTF-8 form and a NUL.
uint64_t SoupEncodedSize(const char16_t* text, size_t length);

// Fills a caller-owned buffer with a block. The buffer must hold at least
// SoupFixedSize(count) bytes; a string that does not fit in the rest keeps table entry 0.
class SoupBlockWriter {
 public:
  // Zeroes the header and the offset table.
  SoupBlockWriter(uint8_t* buffer, uint32_t size, uint32_t count);

  SoupBlockWriter(const SoupBlockWriter&) = delete;
  SoupBlockWriter& operator=(const SoupBlockWriter&) = delete;

  // Stores the string of the given slot (below count) after the strings appended so far.
  void Append(uint32_t slot, const char16_t* text, size_t length);

  // Writes the header and returns the total size of the block.
  uint32_t Finish();

 private:
  uint8_t* const buffer_;
  const uint32_t size_;
  const uint32_t count_;
  uint32_t next_;  // where the next string goes
};

// Reads a block without copying it; the block must outlive the reader.
class SoupBlockReader {
 public:
  SoupBlockReader() = default;

  // Checks the header and the offset table against size. False, with the reader left
  // empty, when the block is null or shorter than a header, the header size exceeds 48,
  // the total size exceeds size, or the offset table does not fit inside size.
  bool Open(const void* block, uint32_t size);

  uint32_t count() const { return count_; }

  // The UTF-8 bytes of entry index (below count), without the NUL, viewed in the block.
  // Empty when the entry's offset is 0 or not below size, or no NUL ends the text before
  // size.
  std::string_view Text(uint32_t index) const;

  // The bytes from the start of entry index's text (below count) to the end of the block,
  // in which its NUL is to be found; empty when the entry's offset is 0 or not below size.
  std::string_view Room(uint32_t index) const {
    if (index >= count_) return {};
    const uint32_t offset = support::ByteReader(block_, size_).U32(table_ + 4 * uint64_t{index});
    if (offset == 0 || offset >= size_) return {};
    return std::string_view(reinterpret_cast<const char*>(block_ + offset), size_ - offset);
  }

  // A text from Text in UTF-16, written to out, which has room for text.size() units (UTF-8
  // never gives more); returns the units written. No NUL is added.
  static size_t ToUtf16(std::string_view text, char16_t* out);

 private:
  const uint8_t* block_ = nullptr;
  uint32_t size_ = 0;
  uint32_t table_ = 0;  // offset of the offset table: the header size
  uint32_t count_ = 0;
};

}  // namespace model
