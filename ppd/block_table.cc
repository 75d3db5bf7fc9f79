/*
 * Checks a compiled block's header against the caller's size before handing out a view of its
 * offset table.
 */
#include "ppd/block_table.h"

#include "ppd/block_format.h"

namespace PPDParser {

std::optional<BlockTable> ReadBlockTable(const void* block, size_t size) {
  const support::ByteReader all(static_cast<const uint8_t*>(block), size);
  if (!all.Contains(0, kBlockHeaderSize)) return std::nullopt;
  const uint32_t total = all.U32(kHeaderTotalSizeAt);
  const uint32_t table = all.U32(kHeaderTableOffsetAt);
  const uint32_t count = all.U32(kHeaderRecordCountAt);
  if (total < kBlockHeaderSize || total > size) return std::nullopt;
  // Bytes beyond the stored total are cut off here.
  const support::ByteReader bytes = all.Sub(0, total);
  // Multiplied in 64 bits: a count of 0x40000000 would wrap to 0 in 32.
  if (table < kBlockHeaderSize || !bytes.Contains(table, 4 * uint64_t{count})) return std::nullopt;
  return BlockTable{bytes, table, count};
}

}  // namespace PPDParser
