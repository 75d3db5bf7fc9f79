// The layout of the compiled entry blocks: one key-list block per entry list and one
// constraint block. Every text of a block is a 16-bit identifier that the caller's
// identify function hands out; the blocks can therefore outlive the parsed description.
// All integers are little-endian and packed; offsets count from the first byte of the
// block.
//
// Block header (42 bytes), shared by both kinds:
//   0  u16     entry list index (0 in the constraint block)
//   2  u32     offset of the offset table (42)
//   6  u32     total size of the block
//  10  u32     number of records (constraint block: 2, the two section slots)
//  14  u32 x7  number of records of key types 0 to 6 (zero in the constraint block)
//
// Key-list block: the header, one u32 record offset per entry of the list (the used
// slots first, in list order, the rest zero), then the records. Every record starts with
//   0  u16  key type    2  u16  record size    4  u16  name id    6  u16  translation id
// and goes on as its key type says (the kRecord* sizes below; key_record_writer.h).
//
// Constraint block: the header, two u32 section offsets (*UIConstraints, then
// *NonUIConstraints, 0 when absent), then the sections from offset 50. A section is
//   0  u16  keyword code (11 or 12)    2  u32  line count n
//   6  n lines of four u16 word ids    then 8 zero bytes
//
// ByteWriter (byte_writer.h) writes these bytes; KeyListView and ConstraintBlockView
// read them.
#pragma once

#include <cstdint>

namespace PPDParser {

// Gives the identifier of `text`. isKeyword is 1 for key names, option keywords, default
// values and constraint words, 0 for translations, values and code texts. A result with
// bit 15 set means that the text has no identifier.
using IdentifyFn = uint16_t (*)(void* context, const char16_t* text, int isKeyword);

// The identifier written for a missing text; readers see it as -1.
inline constexpr uint16_t kNoId = 0xFFFF;

// True when an identify result names no text.
constexpr bool IsMissingId(uint16_t id) { return (id & 0x8000) != 0; }

inline constexpr uint32_t kBlockHeaderSize = 42;
inline constexpr uint32_t kHeaderListIndexAt = 0;
inline constexpr uint32_t kHeaderTableOffsetAt = 2;
inline constexpr uint32_t kHeaderTotalSizeAt = 6;
inline constexpr uint32_t kHeaderRecordCountAt = 10;
inline constexpr uint32_t kHeaderTypeCountsAt = 14;
inline constexpr int kHeaderTypeCount = 7;

// Key record sizes. The option record is kOptionRecordHead + 8 per slot + 2 per value.
inline constexpr uint32_t kRecordHeadSize = 8;
inline constexpr uint32_t kOptionRecordHead = 16;
inline constexpr uint32_t kOptionSlotSize = 8;
inline constexpr uint32_t kRangeRecordSize = 50;
inline constexpr uint32_t kNoteRecordSize = 18;
inline constexpr uint32_t kStringSetRecordSize = 12;
inline constexpr uint32_t kMixedMediaRecordSize = 14;
// Record sizes are stored in 16 bits; no record may be larger.
inline constexpr uint32_t kMaxRecordSize = 0xFFFF;

// Constraint block.
inline constexpr uint32_t kConstraintSectionCount = 2;
inline constexpr uint32_t kConstraintFixedSize = kBlockHeaderSize + 4 * kConstraintSectionCount;
inline constexpr uint32_t kSectionHeadSize = 6;
inline constexpr uint32_t kConstraintLineSize = 8;
inline constexpr uint32_t kConstraintWordsPerLine = 4;
inline constexpr uint32_t kSectionTailSize = 8;

}  // namespace PPDParser
