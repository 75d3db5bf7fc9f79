#include "config/block_form.h"

#include "model/soup_block.h"
#include "support/byte_reader.h"
#include "ppd/key_list_view.h"

namespace config {
namespace {

constexpr int kLastKeyListBlock = 6;
constexpr int kPoolBlock = 10;

bool IsWellFormedKeyList(const uint8_t* data, uint32_t size) {
  PPDParser::KeyListView view;
  if (!view.Open(data, size) || view.totalSize() != size) return false;
  for (uint32_t i = 0; i < view.recordCount(); ++i) {
    if (!view.Record(i)) return false;
  }
  return true;
}

// The pool block as the pool writes it: a 48-byte header, a table of 4 bytes per string
// and every string's offset after the table, its NUL inside the block.
bool IsWellFormedPool(const uint8_t* data, uint32_t size) {
  const support::ByteReader bytes(data, size);
  if (!bytes.Contains(0, model::kSoupHeaderSize)) return false;
  const uint32_t count = bytes.U32(12);
  const uint64_t fixed = model::SoupFixedSize(count);
  if (bytes.U32(0) != model::kSoupHeaderSize || bytes.U32(4) != 4ull * count ||
      bytes.U32(8) != size || fixed > size) {
    return false;
  }
  // A string has its NUL inside the block exactly when it starts before the block's last
  // NUL after the table, which a block as the pool writes it has as its very last byte.
  uint64_t end = size;  // one past that NUL; fixed when there is none
  while (end > fixed && data[end - 1] != 0) --end;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t offset = bytes.U32(model::kSoupHeaderSize + 4ull * i);
    if (offset < fixed || offset >= end) return false;
  }
  return true;
}

}  // namespace

bool IsWellFormedBlock(int index, const uint8_t* data, uint32_t size) {
  if (index >= 0 && index <= kLastKeyListBlock) return IsWellFormedKeyList(data, size);
  if (index == kPoolBlock) return IsWellFormedPool(data, size);
  return true;
}

}  // namespace config
