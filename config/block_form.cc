#include "config/block_form.h"

#include "model/soup_block.h"
#include "support/byte_reader.h"
#include "ppd/key_list_view.h"

namespace config {
namespace {

constexpr int kLastKeyListBlock = 6;
constexpr int kPoolBlock = 10;

bool IsWellFormedKeyList(const uint8_t* data, uint32_t size) {
  PPDParser::KeyListView view;
  if (!view.Open(data, size) || view.totalSize() != size) return false;
  for (uint32_t i = 0; i < view.recordCount(); ++i) {
    if (!view.Record(i)) return false;
  }
  return true;
}

// The pool block as the pool writes it: a 48-byte header, a table of 4 bytes per string
// and every string's offset after the table, its NUL inside the block.
bool IsWellFormedPool(const uint8_t* data, uint32_t size) {
  const support::ByteReader bytes(data, size);
  if (!bytes.Contains(0, model::kSoupHeaderSize)) return false;
  const uint32_t count = bytes.U32(12);
  const uint64_t fixed = model::SoupFixedSize(count);
  if (bytes.U32(0) != model::kSoupHeaderSize || bytes.U32(4) != 4ull * count ||
      bytes.U32(8) != size || fixed > size) {
    return false;
  }
  // A string has its NUL inside the block exactly when it starts before the block's last
  // NUL after the table, which a block as the pool writes it has as its very last byte.
  uint64_t end = size;  // one past that NUL; fixed when there is none
  while (end > fixed && data[end - 1] != 0) --end;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t offset = bytes.U32(model::kSoupHeaderSize + 4ull * i);
    if (offset < fixed || offset >= end) return false;
  }
  return true;
}

bool Names(int16_t id, uint32_t poolCount) {
  return id < 0 || static_cast<uint32_t>(id) < poolCount;
}

// Every identifier the record's kind holds, as the key classes read them.
bool RecordNamesOnlyPoolStrings(const PPDParser::KeyRecord& record, uint32_t poolCount) {
  if (!Names(record.nameId(), poolCount) || !Names(record.translationId(), poolCount) ||
      !Names(record.thirdId(), poolCount)) {
    return false;
  }
  if (const auto option = record.AsOption()) {
    if (!Names(option->defaultId(), poolCount)) return false;
    for (uint32_t i = 0; i < option->slotCount(); ++i) {
      const PPDParser::OptionSlot slot = option->Slot(i);
      if (!Names(slot.keyword, poolCount) || !Names(slot.translation, poolCount) ||
          !Names(slot.value, poolCount) || !Names(slot.flagText, poolCount)) {
        return false;
      }
    }
    for (uint32_t i = 0; i < option->valueCount(); ++i) {
      if (!Names(option->ValueId(i), poolCount)) return false;
    }
  } else if (const auto range = record.AsRange()) {
    return Names(range->codeId, poolCount);
  } else if (const auto note = record.AsNote()) {
    return Names(note->codeId, poolCount) && Names(note->featureId, poolCount) &&
           Names(note->commentId, poolCount) && Names(note->defaultId, poolCount);
  } else if (const auto set = record.AsStringSet()) {
    return Names(set->codeId, poolCount);
  } else if (const auto media = record.AsMixedMedia()) {
    return Names(media->codeId, poolCount);
  }
  return true;
}

}  // namespace

bool NamesOnlyPoolStrings(const uint8_t* data, uint32_t size, uint32_t poolCount) {
  PPDParser::KeyListView view;
  if (!view.Open(data, size)) return false;
  for (uint32_t i = 0; i < view.recordCount(); ++i) {
    const std::optional<PPDParser::KeyRecord> record = view.Record(i);
    if (record && !RecordNamesOnlyPoolStrings(*record, poolCount)) return false;
  }
  return true;
}

bool IsWellFormedBlock(int index, const uint8_t* data, uint32_t size) {
  if (index >= 0 && index <= kLastKeyListBlock) return IsWellFormedKeyList(data, size);
  if (index == kPoolBlock) return IsWellFormedPool(data, size);
  return true;
}

}  // namespace config
