#include "config/cache_file.h"

#include <cstring>

#include "support/byte_reader.h"

namespace config {
namespace {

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

// kCrcTables[0][b] is the CRC register after shifting byte b through it from zero;
// kCrcTables[k][b] the same followed by k zero bytes. With them eight bytes are folded
// into the register at once: the register's two bytes and the first two data bytes meet
// their tables for 7 and 6 zero bytes, the other data bytes theirs for 5 down to 0.
using CrcTables = std::array<std::array<uint16_t, 256>, 8>;

constexpr CrcTables MakeCrcTables() {
  CrcTables tables{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint16_t crc = static_cast<uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    tables[0][i] = crc;
  }
  for (size_t k = 1; k < tables.size(); ++k) {
    for (uint32_t i = 0; i < 256; ++i) {
      const uint16_t previous = tables[k - 1][i];
      tables[k][i] = static_cast<uint16_t>((previous << 8) ^ tables[0][previous >> 8]);
    }
  }
  return tables;
}

constexpr CrcTables kCrcTables = MakeCrcTables();

uint16_t Crc(uint16_t crc, const uint8_t* data, size_t size) {
  const auto& t = kCrcTables;
  for (; size >= 8; data += 8, size -= 8) {
    const uint16_t head = static_cast<uint16_t>(crc ^ (data[0] << 8 | data[1]));
    crc = static_cast<uint16_t>(t[7][head >> 8] ^ t[6][head & 0xFF] ^ t[5][data[2]] ^ t[4][data[3]] ^
                                t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]]);
  }
  for (size_t i = 0; i < size; ++i) {
    crc = static_cast<uint16_t>((crc << 8) ^ t[0][((crc >> 8) ^ data[i]) & 0xFF]);
  }
  return crc;
}

// The header's own check covers every header byte except the check itself.
uint16_t HeaderCheck(const uint8_t* bytes) {
  uint16_t crc = Crc(0xFFFF, bytes, kHeaderCheckAt);
  return Crc(crc, bytes + kHeaderCheckAt + 2, kCacheHeaderSize - kHeaderCheckAt - 2);
}

void Put(uint8_t* out, uint32_t at, uint64_t value, int count) {
  for (int i = 0; i < count; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

uint16_t BlockCheck(const uint8_t* data, size_t size) { return Crc(0xFFFF, data, size); }

bool LayOutCacheHeader(const std::array<uint32_t, kBlockCount>& sizes,
                       const std::array<uint16_t, kBlockCount>& checks, CacheHeader* header) {
  *header = CacheHeader();
  uint64_t offset = kCacheHeaderSize;
  for (int i = 0; i < kBlockCount; ++i) {
    if (sizes[i] == 0) continue;
    header->entries[i] = {static_cast<uint32_t>(i), static_cast<uint32_t>(offset), sizes[i]};
    header->blockChecks[i] = checks[i];
    offset += sizes[i];
    if (offset > UINT32_MAX) return false;
  }
  header->totalSize = static_cast<uint32_t>(offset);
  header->hasChecks = true;
  return true;
}

void EncodeCacheHeader(const CacheHeader& header, uint8_t* out) {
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
