// A structure-aware mutator for cache files, for the targets that read them. A file whose
// header lays out its blocks is split into them; one part is changed (a block's bytes
// through libFuzzer's own mutator, a header field, a block dropped, or blocks taken from
// another file), and the file is laid out again with its table and every check right.
// Byte mutations of a whole file almost never keep the table and the checks consistent,
// so without this the readers behind them are hardly reached. Now and then the bytes are
// changed as they stand, so that the header checks themselves are tried too.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "config/cache_file.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace fuzz {

struct CacheImage {
  config::CacheHeader header;
  std::array<std::vector<uint8_t>, config::kBlockCount> blocks;
};

// The header and blocks of a file whose header decodes and whose size is the header's
// total; false otherwise.
inline bool SplitCacheFile(const uint8_t* data, size_t size, CacheImage* image) {
  if (size < config::kCacheHeaderSize || !config::DecodeCacheHeader(data, &image->header) ||
      image->header.totalSize != size) {
    return false;
  }
  for (int i = 0; i < config::kBlockCount; ++i) {
    const config::CacheEntry& entry = image->header.entries[i];
    image->blocks[i].assign(data + entry.offset, data + entry.offset + entry.size);
  }
  return true;
}

// Lays the image out as a file with the header's time, code page, language id and
// language slot, and with the checks of its blocks; its size, or 0 when it does not fit.
inline size_t JoinCacheFile(const CacheImage& image, uint8_t* out, size_t max_size) {
  std::array<uint32_t, config::kBlockCount> sizes{};
  std::array<uint16_t, config::kBlockCount> checks{};
  for (int i = 0; i < config::kBlockCount; ++i) {
    sizes[i] = static_cast<uint32_t>(image.blocks[i].size());
    if (sizes[i] != 0) checks[i] = config::BlockCheck(image.blocks[i].data(), sizes[i]);
  }
  config::CacheHeader header;
  if (!config::LayOutCacheHeader(sizes, checks, &header) || header.totalSize > max_size) return 0;
  header.time = image.header.time;
  header.codePage = image.header.codePage;
  header.langId = image.header.langId;
  header.languageSlot = image.header.languageSlot;
  config::EncodeCacheHeader(header, out);
  for (int i = 0; i < config::kBlockCount; ++i) {
    if (sizes[i] != 0) std::memcpy(out + header.entries[i].offset, image.blocks[i].data(), sizes[i]);
  }
  return header.totalSize;
}

// Mutates the file in data (size bytes, room for max_size). read_blocks has bit i set for
// each block the target reads: only those are mutated or dropped.
inline size_t MutateCacheFile(uint8_t* data, size_t size, size_t max_size, unsigned int seed,
                              uint32_t read_blocks) {
  std::minstd_rand random(seed);
  CacheImage image;
  if (random() % 16 == 0 || !SplitCacheFile(data, size, &image)) {
    return LLVMFuzzerMutate(data, size, max_size);
  }
  std::vector<int> present;
  for (int i = 0; i < config::kBlockCount; ++i) {
    if (!image.blocks[i].empty() && (read_blocks >> i & 1) != 0) present.push_back(i);
  }
  const uint32_t action = random() % 16;
  if (present.empty() || action == 0) {
    // A header field that the loader takes over as it stands.
    static constexpr int32_t kCodePages[] = {3, 1250, 1251, 1252, 932, 936, 949, 950, 65001, -1};
    switch (random() % 3) {
      case 0: image.header.codePage = kCodePages[random() % std::size(kCodePages)]; break;
      case 1: image.header.langId = static_cast<int32_t>(random() % 0x10000); break;
      default: image.header.languageSlot = static_cast<int32_t>(random() % 70000) - 2; break;
    }
  } else if (action == 1) {
    image.blocks[present[random() % present.size()]].clear();
  } else {
    std::vector<uint8_t>& block = image.blocks[present[random() % present.size()]];
    const size_t others = size - config::kCacheHeaderSize - block.size();
    const size_t room = max_size - config::kCacheHeaderSize - others;
    const size_t old_size = block.size();
    block.resize(std::min(room, old_size + 64));
    block.resize(LLVMFuzzerMutate(block.data(), old_size, block.size()));
  }
  const size_t joined = JoinCacheFile(image, data, max_size);
  return joined != 0 ? joined : LLVMFuzzerMutate(data, size, max_size);
}

// Each block (and the header fields) from one of two files; 0 when either is not a laid
// out file.
inline size_t CrossOverCacheFiles(const uint8_t* data1, size_t size1, const uint8_t* data2,
                                  size_t size2, uint8_t* out, size_t max_out_size,
                                  unsigned int seed) {
  std::minstd_rand random(seed);
  CacheImage first;
  CacheImage second;
  if (!SplitCacheFile(data1, size1, &first) || !SplitCacheFile(data2, size2, &second)) return 0;
  for (int i = 0; i < config::kBlockCount; ++i) {
    if (random() % 2 != 0) first.blocks[i].swap(second.blocks[i]);
  }
  return JoinCacheFile(first, out, max_out_size);
}

}  // namespace fuzz
