// The form a pool block read back from a cache file must have before the pool parses it:
// every string's offset after the table and its NUL inside the block.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/block_form.h"

namespace config_test {
namespace {

constexpr int kPoolBlock = 10;

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A pool block of strings at the given offsets (from the end of the table) over text.
std::vector<uint8_t> PoolBlock(const std::vector<uint32_t>& offsets, const std::string& text) {
  const uint32_t fixed = 48 + 4 * static_cast<uint32_t>(offsets.size());
  std::vector<uint8_t> bytes(fixed + text.size());
  Put32(bytes, 0, 48);
  Put32(bytes, 4, 4 * static_cast<uint32_t>(offsets.size()));
  Put32(bytes, 8, static_cast<uint32_t>(bytes.size()));
  Put32(bytes, 12, static_cast<uint32_t>(offsets.size()));
  for (size_t i = 0; i < offsets.size(); ++i) Put32(bytes, 48 + 4 * i, fixed + offsets[i]);
  std::copy(text.begin(), text.end(), bytes.begin() + fixed);
  return bytes;
}

TEST(BlockFormTest, PoolStringsEndInsideTheBlock) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::vector<uint32_t> offsets;
    std::string text;
    bool wellFormed;
  };
  const Case cases[] = {
      {"each string with its NUL", {0, 3}, "ab\0c\0"s, true},
      {"no strings", {}, ""s, true},
      {"the last string runs to the end", {0, 3}, "ab\0cd"s, false},
      {"both strings end at an earlier NUL", {0, 1}, "ab\0cd"s, true},
      {"a string starts after the last NUL", {0, 3}, "a\0\0cd"s, false},
      {"no NUL after the table", {0}, "abc"s, false},
      {"an offset at the block's end", {0, 4}, "ab\0c"s, false},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> block = PoolBlock(c.offsets, c.text);
    EXPECT_EQ(config::IsWellFormedBlock(kPoolBlock, block.data(), static_cast<uint32_t>(block.size())),
              c.wellFormed)
        << c.what;
  }
  std::vector<uint8_t> block = PoolBlock({0}, "a\0"s);
  Put32(block, 48, 40);  // inside the header
  EXPECT_FALSE(config::IsWellFormedBlock(kPoolBlock, block.data(), static_cast<uint32_t>(block.size())));
}

}  // namespace
}  // namespace config_test
