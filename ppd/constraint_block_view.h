// Read-only view over a compiled constraint block (layout in block_format.h): the header,
// the table of section offsets and the sections of constraint lines. Like the key-list
// view it treats the block as untrusted and checks every offset and count before use.
// It does not own the bytes; the block must outlive the view.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "ppd/block_format.h"
#include "ppd/byte_reader.h"

namespace PPDParser {

// The ids of the first four words of one constraint line; -1 for a missing word.
using ConstraintLine = std::array<int16_t, kConstraintWordsPerLine>;

// One section: the lines of the *UIConstraints or the *NonUIConstraints entry.
class ConstraintSectionView {
 public:
  uint16_t code() const { return bytes_.U16(0); }  // 11 or 12
  uint32_t lineCount() const { return lines_; }
  // Line index (below lineCount); all -1 otherwise.
  ConstraintLine Line(uint32_t index) const;

 private:
  friend class ConstraintBlockView;
  ConstraintSectionView(ByteReader bytes, uint32_t lines) : bytes_(bytes), lines_(lines) {}
  ByteReader bytes_;
  uint32_t lines_;
};

class ConstraintBlockView {
 public:
  ConstraintBlockView() = default;

  // Checks the header against size: a header, a total size between the header's size
  // and size, and a section table inside it. False, with the view left empty, otherwise.
  bool Open(const void* block, size_t size);

  uint32_t totalSize() const { return static_cast<uint32_t>(bytes_.size()); }
  uint32_t sectionCount() const { return count_; }
  // The raw table entry of section index; 0 means that there is no such section.
  uint32_t SectionOffset(uint32_t index) const;
  // Section index. Null when its table entry is 0 or out of range, or the section's
  // head or lines do not lie inside the block.
  std::optional<ConstraintSectionView> Section(uint32_t index) const;

 private:
  ByteReader bytes_;
  uint32_t table_ = 0;
  uint32_t count_ = 0;
};

}  // namespace PPDParser
