// The check of the cache file's blocks and of its header: CRC-16/CCITT (polynomial 0x1021,
// initial value 0xFFFF, no reflection, no final XOR), which catches every corruption of up
// to 16 consecutive bits. Files written by any build must keep reading, so its value is
// fixed; only the way it is computed may change.
#pragma once

#include <cstddef>
#include <cstdint>

namespace config {

// The check of size bytes. Folds 16 bytes at a time with carry-less multiplication where
// the processor has it, and runs the byte tables otherwise.
uint16_t BlockCheck(const uint8_t* data, size_t size);

// The same value from the byte tables alone: what BlockCheck falls back to, here so that
// both ways can be compared on any machine.
uint16_t BlockCheckByTables(const uint8_t* data, size_t size);

}  // namespace config
