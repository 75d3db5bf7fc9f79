// Read-only views over a compiled key-list block and its records (layout in
// block_format.h). A block may come from a cache file, so it is untrusted: every offset
// and size is checked against the block before anything is read through it, and a view
// never reads outside the bytes it was given. Identifiers come back as signed 16-bit
// values, so a missing text reads as -1.
//
// The views do not own the bytes; the block must outlive every view made from it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "ppd/block_format.h"
#include "ppd/block_table.h"
#include "support/byte_reader.h"

namespace PPDParser {

// One option slot of an option record.
struct OptionSlot {
  int16_t keyword;      // the option keyword
  int16_t translation;  // the option's display text
  int16_t value;        // the option statement's value (its code)
  int16_t flagText;     // the same value again, kept as the option's flag-word list
};

// The option record (key type 0): a default, the option slots and the value ids.
class OptionRecordView {
 public:
  int16_t defaultId() const { return bytes_.I16(10); }
  uint16_t slotCount() const { return slots_; }
  uint16_t valueCount() const { return values_; }
  // Slot or value index must be below its count; otherwise all ids read -1.
  OptionSlot Slot(uint32_t index) const {
    if (index >= slots_) return OptionSlot{-1, -1, -1, -1};
    // The slot's eight bytes as two checked reads: keyword and translation, then value
    // and flag text.
    const uint64_t at = kOptionRecordHead + uint64_t{kOptionSlotSize} * index;
    const uint32_t names = bytes_.U32(at);
    const uint32_t texts = bytes_.U32(at + 4);
    return OptionSlot{static_cast<int16_t>(names), static_cast<int16_t>(names >> 16),
                      static_cast<int16_t>(texts), static_cast<int16_t>(texts >> 16)};
  }
  int16_t ValueId(uint32_t index) const;

 private:
  friend class KeyRecord;
  OptionRecordView(support::ByteReader bytes, uint16_t slots, uint16_t values)
      : bytes_(bytes), slots_(slots), values_(values) {}
  support::ByteReader bytes_;
  uint16_t slots_;
  uint16_t values_;
};

// The range record (key types 1 and 2).
struct RangeFields {
  int16_t codeId;                 // the key's invocation template
  std::array<double, 4> numbers;  // minimum, maximum, third number, default value
  int32_t fifth;                  // fifth number, truncated toward zero
};

// The note record (key type 3).
struct NoteFields {
  int16_t codeId;
  int16_t featureId;  // feature template
  int16_t commentId;  // comment template
  int16_t defaultId;  // default text
  uint16_t maxLength;
};

// The string-set record (key type 4).
struct StringSetFields {
  int16_t codeId;
  uint16_t budget;  // size budget of the set's packed form
};

// The mixed-media record (key type 5).
struct MixedMediaFields {
  int16_t codeId;
  uint16_t rows;
  uint16_t columns;
};

// One key record. Made only over bytes whose head has been checked: the record holds
// at least its 8-byte head and exactly as many bytes as its size field says.
class KeyRecord {
 public:
  // A view over a record that starts at data and may use up to size bytes. Null when
  // the head does not fit, or its size field is below 8 or beyond size.
  static std::optional<KeyRecord> FromBytes(const void* data, size_t size);

  uint16_t keyType() const { return bytes_.U16(0); }
  uint16_t size() const { return static_cast<uint16_t>(bytes_.size()); }
  int16_t nameId() const { return bytes_.I16(4); }
  int16_t translationId() const { return bytes_.I16(6); }
  // The id at offset 8: the code text of note, string-set and mixed-media records; -1 in
  // option and range records, and when the record is too short to hold it.
  int16_t thirdId() const { return bytes_.Contains(8, 2) ? bytes_.I16(8) : int16_t{-1}; }
  const uint8_t* data() const { return bytes_.data(); }

  // The contents of the record as its kind; null when the key type is another, or the
  // kind's layout does not fit inside the record's size.
  std::optional<OptionRecordView> AsOption() const;
  std::optional<RangeFields> AsRange() const;
  std::optional<NoteFields> AsNote() const;
  std::optional<StringSetFields> AsStringSet() const;
  std::optional<MixedMediaFields> AsMixedMedia() const;

 private:
  explicit KeyRecord(support::ByteReader bytes) : bytes_(bytes) {}
  support::ByteReader bytes_;
};

// A key-list block: the header, the record offset table and the records.
class KeyListView {
 public:
  KeyListView() = default;

  // Checks the header against size: the block must hold a header, its total size must
  // lie between the header's size and size, and the offset table of recordCount entries
  // must lie after the header and inside the total size. False, with the view left
  // empty, otherwise.
  bool Open(const void* block, size_t size);

  uint16_t listIndex() const { return block_.bytes.U16(kHeaderListIndexAt); }
  uint32_t totalSize() const { return static_cast<uint32_t>(block_.bytes.size()); }
  uint32_t recordCount() const { return block_.count; }
  // Records of key type 0 to 6; 0 for any other type.
  uint32_t typeCount(int keyType) const;

  // Record index (below recordCount). Null when the index is out of range, or the
  // record's offset does not lie after the table or its size does not fit the block.
  std::optional<KeyRecord> Record(uint32_t index) const;

 private:
  BlockTable block_;
};

}  // namespace PPDParser
