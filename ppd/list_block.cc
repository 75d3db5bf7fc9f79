// CPPDSettings::WriteListBlock: compiles one entry list into a key-list block (layout in
// block_format.h), one record per entry that yields one (key_record_writer.h).
#include <array>
#include <cstdint>
#include <limits>

#include "ppd/byte_writer.h"
#include "ppd/key_record_writer.h"
#include "ppd/settings.h"

namespace PPDParser {

uint32_t CPPDSettings::WriteListBlock(int listIndex, IdentifyFn identify, void* context, void* out,
                                      uint32_t size) const {
  if (listIndex < 0 || listIndex >= kEntryListCount || identify == nullptr || context == nullptr) {
    return 0;
  }
  const EntryList& entries = lists_[listIndex];
  // The header and one table slot per entry, used or not.
  const uint64_t fixedSize = kBlockHeaderSize + 4 * uint64_t{entries.size()};
  uint64_t maxSize = fixedSize;
  for (const auto& entry : entries) maxSize += MaxKeyRecordSize(*entry);
  if (maxSize > std::numeric_limits<uint32_t>::max()) return 0;
  if (out == nullptr) return static_cast<uint32_t>(maxSize);
  if (size < fixedSize) return static_cast<uint32_t>(fixedSize);

  ByteWriter writer(static_cast<uint8_t*>(out), size);
  writer.PutZeros(fixedSize);
  const Identifier ids(identify, context);
  uint32_t recordCount = 0;
  std::array<uint32_t, kHeaderTypeCount> typeCounts{};
  for (const auto& entry : entries) {
    const size_t at = writer.position();
    if (WriteKeyRecord(*entry, ids, writer) == 0) continue;
    writer.PatchU32(kBlockHeaderSize + 4 * recordCount, static_cast<uint32_t>(at));
    ++recordCount;
    ++typeCounts[static_cast<size_t>(entry->keyType())];
  }
  // A buffer smaller than the block (never one that the sizing pass asked for): the
  // header stays zero, so no reader takes the bytes for a block, and the result exceeds
  // size.
  if (writer.overflowed()) return static_cast<uint32_t>(maxSize);

  const uint32_t total = static_cast<uint32_t>(writer.position());
  writer.PatchU16(kHeaderListIndexAt, static_cast<uint16_t>(listIndex));
  writer.PatchU32(kHeaderTableOffsetAt, kBlockHeaderSize);
  writer.PatchU32(kHeaderTotalSizeAt, total);
  writer.PatchU32(kHeaderRecordCountAt, recordCount);
  for (int type = 0; type < kHeaderTypeCount; ++type) {
    writer.PatchU32(kHeaderTypeCountsAt + 4 * type, typeCounts[type]);
  }
  return total;
}

}  // namespace PPDParser
