// ByteReader: little-endian reads from an untrusted byte range. Every read is checked
// against the range; a read that does not lie wholly inside it yields 0 (the views that
// use it check their layout with Contains first, so 0 never passes for a stored value).
// The reader does not own the bytes; they must outlive it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace support {

class ByteReader {
 public:
  ByteReader() = default;
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

  // True when the count bytes from offset lie inside the range (no wrap-around).
  bool Contains(uint64_t offset, uint64_t count) const {
    return offset <= size_ && count <= size_ - offset;
  }

  // A reader over count bytes from offset; empty when they do not lie inside.
  ByteReader Sub(uint64_t offset, uint64_t count) const {
    if (!Contains(offset, count)) return ByteReader();
    return ByteReader(data_ + offset, static_cast<size_t>(count));
  }

  uint8_t U8(uint64_t at) const { return static_cast<uint8_t>(Load(at, 1)); }
  uint16_t U16(uint64_t at) const { return static_cast<uint16_t>(Load(at, 2)); }
  int16_t I16(uint64_t at) const { return static_cast<int16_t>(U16(at)); }
  uint32_t U32(uint64_t at) const { return static_cast<uint32_t>(Load(at, 4)); }
  int32_t I32(uint64_t at) const { return static_cast<int32_t>(U32(at)); }
  double F64(uint64_t at) const { return std::bit_cast<double>(Load(at, 8)); }
  // Copies the count bytes from at to out; false (and nothing copied) when they do not lie
  // inside.
  bool Copy(uint64_t at, size_t count, uint8_t* out) const {
    if (!Contains(at, count)) return false;
    if (count > 0) std::memcpy(out, data_ + at, count);
    return true;
  }

 private:
  uint64_t Load(uint64_t at, unsigned count) const {
    if (!Contains(at, count)) return 0;
    uint64_t value = 0;
    for (unsigned i = 0; i < count; ++i) value |= uint64_t{data_[at + i]} << (8 * i);
    return value;
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace support
