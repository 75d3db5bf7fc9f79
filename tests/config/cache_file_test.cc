// The block check of the cache file: files written by any build must keep reading, so the
// check is pinned to CRC-16/CCITT (initial value 0xFFFF, polynomial 0x1021, no
// reflection) at every length and alignment, whatever way it is computed.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "config/cache_file.h"

namespace config_test {
namespace {

uint16_t BitwiseCrc(const uint8_t* data, size_t size) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < size; ++i) {
    crc = static_cast<uint16_t>(crc ^ (data[i] << 8));
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
  }
  return crc;
}

TEST(CacheFileTest, BlockCheckIsCrc16Ccitt) {
  const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(config::BlockCheck(digits, sizeof digits), 0x29B1);
  EXPECT_EQ(config::BlockCheck(digits, 0), 0xFFFF);

  // Both ways of computing it: every length up to several folds, at every alignment of a
  // 16-byte load, then a few long runs, over bytes that take every value.
  std::vector<uint8_t> bytes(600);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11 + (i >> 8));
  for (size_t start = 0; start < 16; ++start) {
    for (size_t size = 0; start + size <= 200; ++size) {
      const uint16_t expected = BitwiseCrc(bytes.data() + start, size);
      ASSERT_EQ(config::BlockCheck(bytes.data() + start, size), expected)
          << "from " << start << ", " << size << " bytes";
      ASSERT_EQ(config::BlockCheckByTables(bytes.data() + start, size), expected)
          << "from " << start << ", " << size << " bytes";
    }
  }
  for (size_t size : {256u, 511u, 599u}) {
    EXPECT_EQ(config::BlockCheck(bytes.data() + 1, size), BitwiseCrc(bytes.data() + 1, size)) << size;
  }
  const std::vector<uint8_t> ones(64, 0xFF);  // a register run to all ones
  EXPECT_EQ(config::BlockCheck(ones.data(), ones.size()), BitwiseCrc(ones.data(), ones.size()));
}

}  // namespace
}  // namespace config_test
