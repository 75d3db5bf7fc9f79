/*
 * Reads a compiled constraint block in place, level by level. Open checks the header and keeps a
 * reader cut to the block's stated total, SectionOffset looks up an entry of the table inside it,
 * and Section turns that entry into a view cut to its own lines, from which Line copies out the
 * ids.
 */
#include "ppd/constraint_block_view.h"

namespace PPDParser {

ConstraintLine ConstraintSectionView::Line(uint32_t index) const {
  ConstraintLine line;
  line.fill(-1);
  if (index >= lines_) return line;
  const uint64_t at = kSectionHeadSize + uint64_t{kConstraintLineSize} * index;
  for (uint32_t word = 0; word < kConstraintWordsPerLine; ++word) line[word] = bytes_.I16(at + 2 * word);
  return line;
}

bool ConstraintBlockView::Open(const void* block, size_t size) {
  *this = ConstraintBlockView();
  ByteReader all(static_cast<const uint8_t*>(block), size);
  if (!all.Contains(0, kBlockHeaderSize)) return false;
  const uint32_t total = all.U32(kHeaderTotalSizeAt);
  const uint32_t table = all.U32(kHeaderTableOffsetAt);
  const uint32_t count = all.U32(kHeaderRecordCountAt);
  if (total < kBlockHeaderSize || total > size) return false;
  ByteReader bytes = all.Sub(0, total);
  // The product is taken in 64 bits: a count of 0x40000000 would give 0 in 32 bits and pass as an
  // empty table.
  if (table < kBlockHeaderSize || !bytes.Contains(table, 4 * uint64_t{count})) return false;
  bytes_ = bytes;
  table_ = table;
  count_ = count;
  return true;
}

uint32_t ConstraintBlockView::SectionOffset(uint32_t index) const {
  return index < count_ ? bytes_.U32(table_ + 4 * uint64_t{index}) : 0;
}

std::optional<ConstraintSectionView> ConstraintBlockView::Section(uint32_t index) const {
  const uint32_t offset = SectionOffset(index);
  // The head must fit before the line count, which follows the two-byte code, can be read.
  if (offset == 0 || !bytes_.Contains(offset, kSectionHeadSize)) return std::nullopt;
  const uint32_t lines = bytes_.U32(offset + 2);
  const uint64_t length = kSectionHeadSize + uint64_t{kConstraintLineSize} * lines;
  if (!bytes_.Contains(offset, length)) return std::nullopt;
  return ConstraintSectionView(bytes_.Sub(offset, length), lines);
}

}  // namespace PPDParser
