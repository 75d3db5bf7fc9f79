// Feeds arbitrary bytes to a configuration as the contents of its cache file, the way a
// damaged or hostile file would arrive, past the checks that a real file must pass first:
// the header is read, every block that lies inside the input and has the form its index
// calls for is installed, and the model is built from them. Nothing may read outside a
// block, and the tool's decoder of the page-size blocks must hold as well. Mutations keep
// the file laid out with its checks right (cache_file_mutator.h), so they reach the block
// readers rather than the header.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "config/block_form.h"
#include "config/cache_file.h"
#include "config/cfg_settings.h"
#include "config/constraint_resolution.h"
#include "fuzz/cache_file_mutator.h"
#include "ppd/file_io_plugin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < config::kCacheHeaderSize || size > UINT32_MAX) return 0;
  config::CacheHeader header;
  config::ParseCacheHeader(data, &header);
  config::DecodeCacheHeader(data, &header);

  PPDParser::CFileIOPlugIn files;
  PPDParser::CFileIOPlugIn cache;  // nameless: nothing is ever read from or written to disk
  config::CfgSettings cfg(u"/nonexistent/fuzz.ppd", &files, &cache, nullptr, nullptr);
  for (int i = 0; i < config::kBlockCount; ++i) {
    const config::CacheEntry& entry = header.entries[i];
    if (entry.size == 0 || uint64_t{entry.offset} + entry.size > size) continue;
    // An exact-size copy, so that any read past the block is caught.
    std::unique_ptr<uint8_t[]> block(new uint8_t[entry.size]);
    std::memcpy(block.get(), data + entry.offset, entry.size);
    if (!config::IsWellFormedBlock(i, block.get(), entry.size)) continue;
    std::vector<config::PageSizeRule> rules;
    config::ReadPageSizeBlock(block.get(), entry.size, &rules);
    cfg.SetBlock(i, std::move(block), entry.size);
  }
  if (cfg.block(config::kPoolBlock) != nullptr) cfg.GetPool();
  cfg.BuildModel();
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size,
                                          unsigned int seed) {
  // Every block is read here: the page-size decoder runs over each one.
  return fuzz::MutateCacheFile(data, size, max_size, seed, (1u << config::kBlockCount) - 1);
}

extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* data1, size_t size1,
                                            const uint8_t* data2, size_t size2, uint8_t* out,
                                            size_t max_out_size, unsigned int seed) {
  return fuzz::CrossOverCacheFiles(data1, size1, data2, size2, out, max_out_size, seed);
}
