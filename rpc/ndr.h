// NDR 2.0 marshalling of the types the interfaces of this system use: 32-bit integers,
// [string] UTF-16 strings (conformant and varying), unique pointers, conformant arrays of
// UTF-16 units and context handles. Alignment is counted from the start of the stub data,
// which the PDUs keep 8-aligned.
//
// NdrWriter writes through a support::ByteWriter, so an encoder runs once to measure and
// once to fill (see AppendNdr). NdrReader reads untrusted stub data: every count is
// checked against the bytes that are actually left before anything is allocated, and the
// first failure sticks (ok() turns false and every later read yields nothing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rpc/context_handle.h"
#include "support/byte_reader.h"
#include "support/byte_writer.h"

namespace rpc {

class NdrWriter {
 public:
  explicit NdrWriter(support::ByteWriter& out) : out_(out) {}

  // Inline, as the byte writer's writes are: a stub is written twice (see AppendNdr), and
  // the boundary is a constant where it is called.
  void Align(size_t boundary) {
    const size_t misalign = out_.position() % boundary;
    if (misalign != 0) out_.PutZeros(boundary - misalign);
  }
  void U32(uint32_t value) {
    Align(4);
    out_.PutU32(value);
  }
  void I32(int32_t value) { U32(static_cast<uint32_t>(value)); }
  // A [string] wchar_t*: maximum count, offset 0, actual count, the units and a NUL.
  // The text must hold no NUL of its own.
  void String(std::u16string_view text);
  // The referent id of a unique pointer: 0 for null, otherwise a fresh non-zero id.
  void UniquePointer(bool present);
  // A conformant array of UTF-16 units: the count, then the units.
  void ConformantUnits(const char16_t* units, uint32_t count);
  void ContextHandle(const rpc::ContextHandle& handle) {
    U32(handle.attributes);
    out_.PutBytes(handle.uuid.bytes.data(), handle.uuid.bytes.size());
  }

 private:
  support::ByteWriter& out_;
  uint32_t next_referent_ = 0x00020000;
};

// Measures, then appends the encoded stub data to *out (alignment counts from where it
// starts): encode(NdrWriter&) is called twice. out's room is reused when it suffices.
template <typename Encode>
void AppendNdr(std::vector<uint8_t>* out, Encode encode) {
  support::ByteWriter counter(nullptr, 0);
  NdrWriter counting(counter);
  encode(counting);
  const size_t start = out->size();
  out->resize(start + counter.position());
  support::ByteWriter writer(out->data() + start, counter.position());
  NdrWriter filling(writer);
  encode(filling);
}

// The encoded stub data on its own.
template <typename Encode>
std::vector<uint8_t> EncodeNdr(Encode encode) {
  std::vector<uint8_t> out;
  AppendNdr(&out, encode);
  return out;
}

class NdrReader {
 public:
  NdrReader(const uint8_t* data, size_t size) : in_(data, size) {}

  bool ok() const { return ok_; }
  size_t position() const { return position_; }

  bool Align(size_t boundary);
  bool U32(uint32_t* value);
  bool I32(int32_t* value);
  // A [string] wchar_t*: offset 0, actual count at least 1 and at most the maximum count,
  // the last unit NUL. text receives the units before that NUL (any embedded NUL ends the
  // string for a C reader, as it would on the platform).
  bool String(std::u16string* text);
  // A unique pointer's referent id; present is false for a null pointer.
  bool UniquePointer(bool* present);
  // A conformant array of UTF-16 units of at most max_count units.
  bool ConformantUnits(uint32_t max_count, std::vector<char16_t>* units);
  bool ContextHandle(rpc::ContextHandle* handle);

 private:
  bool Fail() { ok_ = false; return false; }
  bool Take(size_t count, size_t* at);

  support::ByteReader in_;
  size_t position_ = 0;
  bool ok_ = true;
};

}  // namespace rpc
