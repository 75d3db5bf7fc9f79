/*
 * Builds NDR stub data on one side and takes it apart on the other. On the reading side Take is
 * the one place that moves position_, and composite reads are made of U32 calls followed by one
 * Take for the payload. Outputs are stored after the checks for their field have passed, and
 * nothing here sets ok_ back to true.
 */
#include "rpc/ndr.h"

namespace rpc {

void NdrWriter::String(std::u16string_view text) {
  const uint32_t count = static_cast<uint32_t>(text.size() + 1);
  // "ab" goes out as the counts 3, 0, 3 and then three units, 18 bytes in all, so a following U32
  // is preceded by two zero bytes.
  U32(count);  // maximum count
  U32(0);      // offset
  U32(count);  // actual count
  for (char16_t unit : text) out_.PutU16(unit);
  out_.PutU16(0);
}

void NdrWriter::UniquePointer(bool present) {
  if (present) {
    U32(next_referent_);
    // Ids run 0x00020000, 0x00020004 and so on; a null pointer uses none up.
    next_referent_ += 4;
  } else {
    U32(0);
  }
}

void NdrWriter::ConformantUnits(const char16_t* units, uint32_t count) {
  U32(count);
  for (uint32_t i = 0; i < count; ++i) out_.PutU16(units[i]);
}

bool NdrReader::Take(size_t count, size_t* at) {
  if (!ok_ || !in_.Contains(position_, count)) return Fail();
  *at = position_;
  position_ += count;
  return true;
}

bool NdrReader::Align(size_t boundary) {
  const size_t misalign = position_ % boundary;
  // At position 6 with boundary 4 this skips 2 bytes. An aligned position succeeds without
  // consulting ok_, so the Take that follows is what reports an earlier failure.
  size_t at;
  return misalign == 0 || Take(boundary - misalign, &at);
}

bool NdrReader::U32(uint32_t* value) {
  size_t at;
  if (!Align(4) || !Take(4, &at)) return false;
  *value = in_.U32(at);
  return true;
}

bool NdrReader::I32(int32_t* value) {
  uint32_t raw;
  if (!U32(&raw)) return false;
  *value = static_cast<int32_t>(raw);
  return true;
}

bool NdrReader::String(std::u16string* text) {
  uint32_t max_count, offset, actual;
  if (!U32(&max_count) || !U32(&offset) || !U32(&actual)) return false;
  // Rejecting an actual count of 0 also keeps actual - 1 below from wrapping.
  if (offset != 0 || actual == 0 || actual > max_count) return Fail();
  size_t at;
  if (!Take(size_t{actual} * 2, &at)) return false;  // checked before anything is allocated
  if (in_.U16(at + (size_t{actual} - 1) * 2) != 0) return Fail();
  text->clear();
  for (uint32_t i = 0; i + 1 < actual; ++i) {
    const char16_t unit = in_.U16(at + size_t{i} * 2);
    if (unit == 0) break;
    text->push_back(unit);
  }
  return true;
}

bool NdrReader::UniquePointer(bool* present) {
  uint32_t referent;
  if (!U32(&referent)) return false;
  *present = referent != 0;
  return true;
}

bool NdrReader::ConformantUnits(uint32_t max_count, std::vector<char16_t>* units) {
  uint32_t count;
  if (!U32(&count)) return false;
  // The caller's limit is tested before the payload is taken; units stays untouched on failure.
  if (count > max_count) return Fail();
  size_t at;
  if (!Take(size_t{count} * 2, &at)) return false;
  units->resize(count);
  for (uint32_t i = 0; i < count; ++i) (*units)[i] = in_.U16(at + size_t{i} * 2);
  return true;
}

bool NdrReader::ContextHandle(rpc::ContextHandle* handle) {
  size_t at;
  if (!Align(4) || !Take(kContextHandleWireSize, &at)) return false;
  handle->attributes = in_.U32(at);
  return in_.Copy(at + 4, handle->uuid.bytes.size(), handle->uuid.bytes.data());
}

}  // namespace rpc
