// ByteWriter: writes little-endian integers and doubles into a caller's buffer, one after
// another, never past its end. Without a buffer it only counts, which is how a sizing
// pass measures. A write that does not fit marks the writer as overflowed and writes
// nothing; the position still advances, so the caller learns the size it would have
// needed. The writer does not own the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace support {

class ByteWriter {
 public:
  // out may be null: then nothing is written and only the position counts.
  ByteWriter(uint8_t* out, size_t capacity) : out_(out), capacity_(out ? capacity : 0) {}

  ByteWriter(const ByteWriter&) = delete;
  ByteWriter& operator=(const ByteWriter&) = delete;

  bool counting() const { return out_ == nullptr; }
  size_t position() const { return position_; }
  bool overflowed() const { return overflowed_; }
  // Bytes left before the end of the buffer (0 when counting).
  size_t remaining() const { return position_ < capacity_ ? capacity_ - position_ : 0; }

  void PutU8(uint8_t value) { Put(value, 1); }
  void PutU16(uint16_t value) { Put(value, 2); }
  void PutU32(uint32_t value) { Put(value, 4); }
  void PutI32(int32_t value) { Put(static_cast<uint32_t>(value), 4); }
  void PutF64(double value);
  void PutZeros(size_t count) {
    if (Fits(count) && count > 0) std::memset(out_ + position_, 0, count);
    position_ += count;
  }
  // Copies count bytes as they stand (null bytes with count 0 is allowed).
  void PutBytes(const uint8_t* bytes, size_t count) {
    if (Fits(count) && count > 0) std::memcpy(out_ + position_, bytes, count);
    position_ += count;
  }

  // Overwrite bytes already inside the buffer (header fields known only at the end).
  void PatchU16(size_t at, uint16_t value) { PutAt(at, value, 2); }
  void PatchU32(size_t at, uint32_t value) { PutAt(at, value, 4); }

 private:
  // The writers are inline: the codecs write a message a few bytes at a time, twice (a
  // sizing pass, then the writing pass).
  void Put(uint64_t value, unsigned count) {
    if (Fits(count)) {
      for (unsigned i = 0; i < count; ++i) out_[position_ + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    position_ += count;
  }
  void PutAt(size_t at, uint64_t value, unsigned count) {
    if (counting() || at > capacity_ || count > capacity_ - at) return;
    for (unsigned i = 0; i < count; ++i) out_[at + i] = static_cast<uint8_t>(value >> (8 * i));
  }
  // True when count more bytes are to be written here; marks the writer overflowed when
  // they do not fit (a counting writer never overflows).
  bool Fits(size_t count) {
    if (counting()) return false;
    if (overflowed_ || count > remaining()) {
      overflowed_ = true;
      return false;
    }
    return true;
  }

  uint8_t* const out_;
  const size_t capacity_;
  size_t position_ = 0;
  bool overflowed_ = false;
};

}  // namespace support
