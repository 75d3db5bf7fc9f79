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
  const std::optional<BlockTable> head = ReadBlockTable(block, size);
  block_ = head.value_or(BlockTable{});
  return head.has_value();
}

uint32_t ConstraintBlockView::SectionOffset(uint32_t index) const {
  return index < block_.count ? block_.bytes.U32(block_.table + 4 * uint64_t{index}) : 0;
}

std::optional<ConstraintSectionView> ConstraintBlockView::Section(uint32_t index) const {
  const uint32_t offset = SectionOffset(index);
  if (offset == 0 || !block_.bytes.Contains(offset, kSectionHeadSize)) return std::nullopt;
  const uint32_t lines = block_.bytes.U32(offset + 2);
  const uint64_t length = kSectionHeadSize + uint64_t{kConstraintLineSize} * lines;
  if (!block_.bytes.Contains(offset, length)) return std::nullopt;
  return ConstraintSectionView(block_.bytes.Sub(offset, length), lines);
}

}  // namespace PPDParser
