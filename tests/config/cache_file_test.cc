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

  std::vector<uint8_t> bytes(80);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  for (size_t start = 0; start < 8; ++start) {
    for (size_t size = 0; start + size <= bytes.size(); ++size) {
      ASSERT_EQ(config::BlockCheck(bytes.data() + start, size), BitwiseCrc(bytes.data() + start, size))
          << "from " << start << ", " << size << " bytes";
    }
  }
}

}  // namespace
}  // namespace config_test
