// Checks that a block read back from a cache file has the form its index calls for,
// before anything parses it: the key-list blocks (0 to 6) must open as key-list blocks
// with every record inside them, the pool block (10) must be a string pool block whose
// offset table and strings (each with its NUL) lie inside it. The other blocks are never
// read back and are not checked. Once the pool is loaded, the key lists are checked
// against it (NamesOnlyPoolStrings).
#pragma once

#include <cstdint>

namespace config {

bool IsWellFormedBlock(int index, const uint8_t* data, uint32_t size);

// Whether every string identifier in every record of a well-formed key-list block is
// either missing (negative) or names one of the first poolCount strings of the pool. A
// record that names a string the pool lacks would make its setting read a slot that the
// pool fills later (when a well-known keyword is interned), so that one setting's texts
// change between two calls: a cache file whose blocks disagree so is damaged.
bool NamesOnlyPoolStrings(const uint8_t* data, uint32_t size, uint32_t poolCount);

}  // namespace config
