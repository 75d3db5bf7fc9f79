/*
 * Converts the cache file's header between its bytes and a CacheHeader, without touching the
 * blocks themselves. For writing, LayOutCacheHeader derives the offsets from the block sizes and
 * EncodeCacheHeader turns the result into bytes; the time, code page and language fields have to
 * be set between the two. For reading, DecodeCacheHeader lets ParseCacheHeader load the fields and
 * then tests them against the same layout rules.
 */
#include "config/cache_file.h"

#include <cstring>

#include "support/byte_reader.h"

namespace config {
namespace {

// The positions follow from each other: 13 checks of 2 bytes from 14 end at 40, and 13 entries of
// 12 bytes from 42 end at 198, where the time starts.
constexpr uint32_t kKindAt = 0;
constexpr uint32_t kTableOffsetAt = 2;
constexpr uint32_t kTotalSizeAt = 6;
constexpr uint32_t kEntryCountAt = 10;
constexpr uint32_t kBlockChecksAt = 14;
constexpr uint32_t kHeaderCheckAt = 40;
constexpr uint32_t kEntrySize = 12;
constexpr uint32_t kTimeAt = 198;
constexpr uint32_t kCodePageAt = 206;
constexpr uint32_t kLangIdAt = 210;
constexpr uint32_t kLanguageSlotAt = 214;

// The header's own check covers every header byte except the check itself.
uint16_t HeaderCheck(const uint8_t* bytes) {
  // The two copies close the gap left by the check: bytes 0 to 39, then 42 to 217, which makes 40
  // + 176 = 216.
  uint8_t covered[kCacheHeaderSize - 2];
  std::memcpy(covered, bytes, kHeaderCheckAt);
  std::memcpy(covered + kHeaderCheckAt, bytes + kHeaderCheckAt + 2,
              kCacheHeaderSize - kHeaderCheckAt - 2);
  return BlockCheck(covered, sizeof covered);
}

// Writes the low count bytes of value, lowest first, whatever the host's byte order: 218 in 4
// bytes becomes DA 00 00 00.
void Put(uint8_t* out, uint32_t at, uint64_t value, int count) {
  for (int i = 0; i < count; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

bool LayOutCacheHeader(const std::array<uint32_t, kBlockCount>& sizes,
                       const std::array<uint16_t, kBlockCount>& checks, CacheHeader* header) {
  *header = CacheHeader();
  uint64_t offset = kCacheHeaderSize;
  for (int i = 0; i < kBlockCount; ++i) {
    // An absent block keeps a zero entry and a zero check, whatever checks[i] holds, because
    // DecodeCacheHeader insists on that.
    if (sizes[i] == 0) continue;
    // Sizes 100, 0 and 50 give offsets 218, none and 318, and a running total of 368.
    header->entries[i] = {static_cast<uint32_t>(i), static_cast<uint32_t>(offset), sizes[i]};
    header->blockChecks[i] = checks[i];
    offset += sizes[i];
    // Tested after each addition, so the offset narrowed to 32 bits in the next round still fits.
    if (offset > UINT32_MAX) return false;
  }
  header->totalSize = static_cast<uint32_t>(offset);
  header->hasChecks = true;
  return true;
}

void EncodeCacheHeader(const CacheHeader& header, uint8_t* out) {
  // Also sets the kind at byte 0, which no Put below writes.
  std::memset(out, 0, kCacheHeaderSize);
  Put(out, kTableOffsetAt, kCacheTableOffset, 4);
  Put(out, kTotalSizeAt, header.totalSize, 4);
  Put(out, kEntryCountAt, kBlockCount, 4);
  for (int i = 0; i < kBlockCount; ++i) {
    Put(out, kBlockChecksAt + 2 * i, header.blockChecks[i], 2);
    const uint32_t at = kCacheTableOffset + kEntrySize * i;
    Put(out, at, header.entries[i].index, 4);
    Put(out, at + 4, header.entries[i].offset, 4);
    Put(out, at + 8, header.entries[i].size, 4);
  }
  Put(out, kTimeAt, static_cast<uint64_t>(header.time), 8);
  Put(out, kCodePageAt, static_cast<uint32_t>(header.codePage), 4);
  Put(out, kLangIdAt, static_cast<uint32_t>(header.langId), 4);
  Put(out, kLanguageSlotAt, static_cast<uint32_t>(header.languageSlot), 4);
  // Has to come last, since the check covers the fields written above.
  Put(out, kHeaderCheckAt, HeaderCheck(out), 2);
}

void ParseCacheHeader(const uint8_t* in, CacheHeader* header) {
  const support::ByteReader bytes(in, kCacheHeaderSize);
  *header = CacheHeader();
  for (int i = 0; i < kBlockCount; ++i) {
    const uint32_t at = kCacheTableOffset + kEntrySize * i;
    header->entries[i] = {bytes.U32(at), bytes.U32(at + 4), bytes.U32(at + 8)};
    header->blockChecks[i] = bytes.U16(kBlockChecksAt + 2 * i);
  }
  header->totalSize = bytes.U32(kTotalSizeAt);
  header->time = static_cast<int64_t>(static_cast<uint64_t>(bytes.U32(kTimeAt)) |
                                      static_cast<uint64_t>(bytes.U32(kTimeAt + 4)) << 32);
  header->codePage = bytes.I32(kCodePageAt);
  header->langId = bytes.I32(kLangIdAt);
  header->languageSlot = bytes.I32(kLanguageSlotAt);
  header->hasChecks = false;
  for (uint32_t at = kBlockChecksAt; at < kCacheTableOffset; ++at) {
    header->hasChecks = header->hasChecks || in[at] != 0;
  }
}

bool DecodeCacheHeader(const uint8_t* in, CacheHeader* header) {
  const support::ByteReader bytes(in, kCacheHeaderSize);
  ParseCacheHeader(in, header);
  if (bytes.U16(kKindAt) != 0 || bytes.U32(kTableOffsetAt) != kCacheTableOffset ||
      bytes.U32(kEntryCountAt) != kBlockCount ||
      (header->hasChecks && bytes.U16(kHeaderCheckAt) != HeaderCheck(in))) {
    return false;
  }
  // Kept in 64 bits so that huge sizes cannot wrap around and seem to match; a sum beyond 32 bits
  // fails the final comparison.
  uint64_t expected = kCacheHeaderSize;
  for (int i = 0; i < kBlockCount; ++i) {
    const CacheEntry& entry = header->entries[i];
    if (entry.size == 0) {
      if (entry.index != 0 || entry.offset != 0 || header->blockChecks[i] != 0) return false;
      continue;
    }
    if (entry.index != static_cast<uint32_t>(i) || entry.offset != expected) return false;
    expected += entry.size;
  }
  return header->totalSize == expected;
}

}  // namespace config
