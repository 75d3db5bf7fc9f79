// The head that key-list and constraint blocks share (layout in block_format.h): the
// total size and where the offset table lies, checked against the bytes at hand before
// a view trusts them. The result does not own the bytes; the block must outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "support/byte_reader.h"

namespace PPDParser {

struct BlockTable {
  support::ByteReader bytes;  // the block, cut to its total size
  uint32_t table = 0;         // offset of the table of record offsets
  uint32_t count = 0;         // entries in that table
};

// Null unless the block holds a header, its total size lies between the header's size
// and size, and the offset table of count entries lies after the header and inside the
// total size.
std::optional<BlockTable> ReadBlockTable(const void* block, size_t size);

}  // namespace PPDParser
