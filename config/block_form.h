// Checks that a block read back from a cache file has the form its index calls for,
// before anything parses it: the key-list blocks (0 to 6) must open as key-list blocks
// with every record inside them, the pool block (10) must be a string pool block whose
// offset table and strings (each with its NUL) lie inside it. The other blocks are never
// read back and are not checked.
#pragma once

#include <cstdint>

namespace config {

bool IsWellFormedBlock(int index, const uint8_t* data, uint32_t size);

}  // namespace config
