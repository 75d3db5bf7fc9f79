/*
 * Appends values at position_, which moves by the full count whether the bytes are written,
 * refused or only counted.
 */
#include "support/byte_writer.h"

#include <bit>

namespace support {

void ByteWriter::PutF64(double value) { Put(std::bit_cast<uint64_t>(value), 8); }

void ByteWriter::PutZeros(size_t count) {
  if (!counting() && !overflowed_ && count <= remaining()) {
    for (size_t i = 0; i < count; ++i) out_[position_ + i] = 0;
  } else if (!counting()) {
    overflowed_ = true;
  }
  position_ += count;
}

void ByteWriter::PutBytes(const uint8_t* bytes, size_t count) {
  if (!counting() && !overflowed_ && count <= remaining()) {
    for (size_t i = 0; i < count; ++i) out_[position_ + i] = bytes[i];
  } else if (!counting()) {
    overflowed_ = true;
  }
  position_ += count;
}

void ByteWriter::Put(uint64_t value, unsigned count) {
  if (!counting()) {
    // With capacity 4 and position 3, a two-byte value writes nothing, sets the flag and moves the
    // position to 5.
    if (overflowed_ || count > remaining()) {
      overflowed_ = true;
    } else {
      for (unsigned i = 0; i < count; ++i) out_[position_ + i] = static_cast<uint8_t>(value >> (8 * i));
    }
  }
  position_ += count;
}

void ByteWriter::PutAt(size_t at, uint64_t value, unsigned count) {
  // Comparing against capacity_ - at avoids the wrap that at + count could have. A patch outside
  // the buffer is dropped without setting overflowed_.
  if (counting() || at > capacity_ || count > capacity_ - at) return;
  for (unsigned i = 0; i < count; ++i) out_[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace support
