// Hexadecimal text of bytes, as the password keys store their ciphertext and the watermark
// resource writes its text: two upper-case digits per byte, high nibble first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace support {

// Writes 2n digits for the n bytes, without terminator. With out null, returns 2n, the
// capacity needed. Returns 0 for n 0, a null bytes pointer, a capacity below 2n or an n
// whose 2n does not fit a size_t; else 2n.
size_t BytesToHex(const uint8_t* bytes, size_t n, char16_t* out, size_t out_cap);

// Decodes the NUL-terminated text pair by pair into length/2 bytes (an odd last digit is
// ignored). With out null, returns length/2. With a capacity below it writes nothing and
// returns 0; else returns the number of bytes written. Lenient on purpose: each character
// is upper-cased (ASCII), '0'-'9' are worth their value and any other character its code
// minus 0x37, and the byte is high * 16 + low modulo 256. A null text returns 0.
size_t HexToBytes(const char16_t* hex, uint8_t* out, size_t out_cap);

}  // namespace support
