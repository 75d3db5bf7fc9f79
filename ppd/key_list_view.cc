/*
 * Decodes a key-list block from the outside in, narrowing the bytes at each level. Open accepts
 * the block as a whole, Record follows one table entry to a record cut to its own size field, and
 * the As methods check the key type and the layout's length before they read fixed offsets. A
 * failed check gives null, or -1 for a value id.
 */
#include "ppd/key_list_view.h"

#include "ppd/entry.h"

namespace PPDParser {

int16_t OptionRecordView::ValueId(uint32_t index) const {
  if (index >= values_) return -1;
  // Value ids follow the last slot: with 3 slots of 8 bytes, index 2 lies 24 + 4 bytes past the
  // option record's head.
  return bytes_.I16(kOptionRecordHead + uint64_t{kOptionSlotSize} * slots_ + 2 * uint64_t{index});
}

std::optional<KeyRecord> KeyRecord::FromBytes(const void* data, size_t size) {
  support::ByteReader head(static_cast<const uint8_t*>(data), size);
  if (!head.Contains(0, kRecordHeadSize)) return std::nullopt;
  const uint16_t recordSize = head.U16(2);
  if (recordSize < kRecordHeadSize || recordSize > size) return std::nullopt;
  return KeyRecord(head.Sub(0, recordSize));
}

std::optional<OptionRecordView> KeyRecord::AsOption() const {
  if (keyType() != KT_OPTION || !bytes_.Contains(0, kOptionRecordHead)) return std::nullopt;
  const uint16_t slots = bytes_.U16(12);
  const uint16_t values = bytes_.U16(14);
  // Slots and values are checked together here, which is why Slot and ValueId need to test only
  // the index.
  if (!bytes_.Contains(kOptionRecordHead, uint64_t{kOptionSlotSize} * slots + 2 * uint64_t{values})) {
    return std::nullopt;
  }
  return OptionRecordView(bytes_, slots, values);
}

std::optional<RangeFields> KeyRecord::AsRange() const {
  if ((keyType() != KT_RANGE && keyType() != KT_FLOAT_RANGE) || !bytes_.Contains(0, kRangeRecordSize)) {
    return std::nullopt;
  }
  return RangeFields{bytes_.I16(10),
                     {bytes_.F64(14), bytes_.F64(22), bytes_.F64(30), bytes_.F64(38)},
                     bytes_.I32(46)};
}

std::optional<NoteFields> KeyRecord::AsNote() const {
  if (keyType() != KT_NOTE || !bytes_.Contains(0, kNoteRecordSize)) return std::nullopt;
  return NoteFields{bytes_.I16(8), bytes_.I16(10), bytes_.I16(12), bytes_.I16(14), bytes_.U16(16)};
}

std::optional<StringSetFields> KeyRecord::AsStringSet() const {
  if (keyType() != KT_STRING_SET || !bytes_.Contains(0, kStringSetRecordSize)) return std::nullopt;
  return StringSetFields{bytes_.I16(8), bytes_.U16(10)};
}

std::optional<MixedMediaFields> KeyRecord::AsMixedMedia() const {
  if (keyType() != KT_MIXED_MEDIA || !bytes_.Contains(0, kMixedMediaRecordSize)) return std::nullopt;
  return MixedMediaFields{bytes_.I16(8), bytes_.U16(10), bytes_.U16(12)};
}

bool KeyListView::Open(const void* block, size_t size) {
  const std::optional<BlockTable> head = ReadBlockTable(block, size);
  // On failure an empty table replaces any block opened earlier, and its count of 0 makes Record
  // return null.
  block_ = head.value_or(BlockTable{});
  return head.has_value();
}

uint32_t KeyListView::typeCount(int keyType) const {
  if (keyType < 0 || keyType >= kHeaderTypeCount) return 0;
  return block_.bytes.U32(kHeaderTypeCountsAt + 4 * static_cast<uint32_t>(keyType));
}

std::optional<KeyRecord> KeyListView::Record(uint32_t index) const {
  if (index >= block_.count) return std::nullopt;
  const uint64_t offset = block_.bytes.U32(block_.table + 4 * uint64_t{index});
  const uint64_t tableEnd = block_.table + 4 * uint64_t{block_.count};
  // A record must start after the table: a table at 64 with 3 entries ends at 76, so an offset of
  // 72 is refused. The Contains check also keeps the subtraction below from wrapping.
  if (offset < tableEnd || !block_.bytes.Contains(offset, kRecordHeadSize)) return std::nullopt;
  return KeyRecord::FromBytes(block_.bytes.data() + offset, block_.bytes.size() - offset);
}

}  // namespace PPDParser
