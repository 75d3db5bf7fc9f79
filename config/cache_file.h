// The configuration cache file (".PBJ") beside a printer description: a 218-byte header
// followed by the configuration's present blocks, back to back in index order. This is
// the one codec for those bytes. All integers are little-endian:
//
//     0  u16      kind, 0
//     2  u32      offset of the block table, 42
//     6  u32      total file size: 218 + the sizes of all present blocks
//    10  u32      number of table entries, 13
//    14  u16 x13  check of each block (0 when absent)      \ the 28 bytes that hold no
//    40  u16      check of the header itself                / field of the layout
//    42  13 x {u32 block index, u32 offset, u32 size}; an absent block's entry is zero
//   198  i64      the printer description's modification time, seconds since 1970 (UTC)
//   206  i32      code page        210  i32  language id        214  i32  language slot
//   218  the present blocks
//
// The checks make a file that was corrupted anywhere distinguishable from a good one: a
// file is only trusted when its header is consistent (table inside the file, entries
// back to back from 218, the total matching) and its checks match. The checks are
// BlockCheck's (block_check.h).
//
// Files of the original layout leave bytes 14 to 41 zero. Such a file (all 28 bytes
// zero) is read as a file without checks: it is trusted on the consistency of its header
// alone, so that a cache file shipped read-only beside a driver's description is used
// rather than rebuilt by every process. Files written here always carry their checks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "config/block_check.h"

namespace config {

inline constexpr int kBlockCount = 13;
inline constexpr uint32_t kCacheHeaderSize = 218;
inline constexpr uint32_t kCacheTableOffset = 42;

struct CacheEntry {
  uint32_t index = 0;  // the block index (0 also when absent)
  uint32_t offset = 0;
  uint32_t size = 0;   // 0 when the block is absent

  bool operator==(const CacheEntry&) const = default;
};

struct CacheHeader {
  std::array<CacheEntry, kBlockCount> entries{};
  uint32_t totalSize = 0;
  int64_t time = 0;
  int32_t codePage = 0;
  int32_t langId = 0;
  int32_t languageSlot = 0;
  std::array<uint16_t, kBlockCount> blockChecks{};
  bool hasChecks = false;  // false for a file whose check bytes are all zero

  bool operator==(const CacheHeader&) const = default;
};

// A header for blocks of the given sizes (0 for an absent block) and checks, laid out in
// index order from byte 218, with hasChecks set. False when the total would not fit in
// 32 bits.
bool LayOutCacheHeader(const std::array<uint32_t, kBlockCount>& sizes,
                       const std::array<uint16_t, kBlockCount>& checks, CacheHeader* header);

// Writes the 218 header bytes, the header's own check included.
void EncodeCacheHeader(const CacheHeader& header, uint8_t* out);

// Reads the fields of 218 header bytes as they stand, without checking them; hasChecks
// tells whether any of bytes 14 to 41 is non-zero.
void ParseCacheHeader(const uint8_t* in, CacheHeader* header);

// Reads and checks 218 header bytes: kind, table offset, entry count, the header check
// (unless the file has no checks), and a table whose present entries name their own
// index and lie back to back from 218, with absent entries all zero and a total equal to
// 218 plus their sizes. False, with *header unspecified, otherwise. The caller compares
// each block with its check when hasChecks is set.
bool DecodeCacheHeader(const uint8_t* in, CacheHeader* header);

}  // namespace config
