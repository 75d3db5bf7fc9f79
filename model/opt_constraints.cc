#include "model/opt_constraints.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "support/byte_writer.h"

namespace model {
namespace {

constexpr uint16_t kConstraintRecordType = 11;
constexpr uint32_t kHeadSize = 6;
constexpr uint32_t kEntryHeadSize = 10;
constexpr uint32_t kPairSize = 8;
constexpr size_t kMaxPairs = 32767;

void PutSlot(support::ByteWriter& out, SoupSlotID slot) { out.PutI32(slot.value()); }

}  // namespace

uint32_t SerializeConstraints(const ConstraintForest& forest, void* buffer, uint32_t size) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  const bool hasHead = out != nullptr && size >= kHeadSize;
  support::ByteWriter head(hasHead ? out : nullptr, kHeadSize);
  if (hasHead) {
    std::memset(out, 0, std::min<uint32_t>(size, 24));
    head.PutU16(kConstraintRecordType);
  }
  uint64_t running = kHeadSize;
  uint32_t written = 0;
  for (const auto& [key, entry] : forest) {
    if (!entry.options || entry.options->empty()) continue;
    const size_t n = std::min(entry.options->size(), kMaxPairs);
    const uint64_t at = running;
    running += kEntryHeadSize + kPairSize * uint64_t{n};
    if (out == nullptr || running > size) continue;
    support::ByteWriter record(out + at, static_cast<size_t>(running - at));
    record.PutU16(static_cast<uint16_t>(n));
    PutSlot(record, key.first);
    PutSlot(record, key.second);
    for (size_t i = 0; i < n; ++i) {
      PutSlot(record, (*entry.options)[i].first);
      PutSlot(record, (*entry.options)[i].second);
    }
    head.PatchU32(2, ++written);
  }
  if (running > std::numeric_limits<uint32_t>::max()) return 0;
  return static_cast<uint32_t>(running);
}

}  // namespace model
