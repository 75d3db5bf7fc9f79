#include "config/block_check.h"

#include <array>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#define BIDI_BLOCK_CHECK_CLMUL 1
#endif

namespace config {
namespace {

constexpr uint32_t kPolynomial = 0x1021;

// kCrcTables[0][b] is the CRC register after shifting byte b through it from zero;
// kCrcTables[k][b] the same followed by k zero bytes. With them eight bytes are folded
// into the register at once: the register's two bytes and the first two data bytes meet
// their tables for 7 and 6 zero bytes, the other data bytes theirs for 5 down to 0.
using CrcTables = std::array<std::array<uint16_t, 256>, 8>;

constexpr CrcTables MakeCrcTables() {
  CrcTables tables{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint16_t crc = static_cast<uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ kPolynomial : crc << 1);
    }
    tables[0][i] = crc;
  }
  for (size_t k = 1; k < tables.size(); ++k) {
    for (uint32_t i = 0; i < 256; ++i) {
      const uint16_t previous = tables[k - 1][i];
      tables[k][i] = static_cast<uint16_t>((previous << 8) ^ tables[0][previous >> 8]);
    }
  }
  return tables;
}

constexpr CrcTables kCrcTables = MakeCrcTables();

uint16_t TableCrc(uint16_t crc, const uint8_t* data, size_t size) {
  const auto& t = kCrcTables;
  for (; size >= 8; data += 8, size -= 8) {
    const uint16_t head = static_cast<uint16_t>(crc ^ (data[0] << 8 | data[1]));
    crc = static_cast<uint16_t>(t[7][head >> 8] ^ t[6][head & 0xFF] ^ t[5][data[2]] ^ t[4][data[3]] ^
                                t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]]);
  }
  for (size_t i = 0; i < size; ++i) {
    crc = static_cast<uint16_t>((crc << 8) ^ t[0][((crc >> 8) ^ data[i]) & 0xFF]);
  }
  return crc;
}

#ifdef BIDI_BLOCK_CHECK_CLMUL

// x^n modulo the polynomial, as the 16 bits of the remainder.
constexpr uint64_t PowerOfX(unsigned n) {
  uint32_t remainder = 1;
  for (unsigned i = 0; i < n; ++i) {
    remainder <<= 1;
    if (remainder & 0x10000) remainder ^= 0x10000 | kPolynomial;
  }
  return remainder;
}

// Asked of the processor once, at the first check of a block that long. The compiler's
// own test (__builtin_cpu_supports) would have every program that links this code run
// libgcc's probe at its start, a dozen CPUID instructions that a virtual machine traps
// (about 40 us of every command's start, the many that check no block included).
bool HasCarrylessMultiply() {
  static const bool has = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_PCLMUL) != 0 &&
           (ecx & bit_SSSE3) != 0;
  }();
  return has;
}

// 16 bytes, byte-reversed.
__attribute__((target("pclmul,ssse3"))) __m128i Load(const uint8_t* at) {
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), reverse);
}

// x * x^n + next, modulo the polynomial; powers holds x^(n+64) mod P (high) and x^n mod P.
__attribute__((target("pclmul,ssse3"))) __m128i Fold(__m128i x, __m128i powers, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, powers, 0x11),
                                     _mm_clmulepi64_si128(x, powers, 0x00)),
                       next);
}

// The message is read as one polynomial, its first bit the highest power, 16 bytes (one
// 128-bit value X, byte-reversed so that bit i holds x^i) at a time. Folding keeps X
// congruent, modulo the polynomial, to all the message read so far:
//     X * x^128 + next  ==  X_high * (x^192 mod P) + X_low * (x^128 mod P) + next,
// where each product of a 64-bit half with a 16-bit remainder fits in 80 bits. The register
// after the folded bytes is then the table CRC of X's 16 bytes from a zero register, and the
// bytes after them continue from there. The starting register is the same as XOR-ing it
// into the first two bytes with a zero register, so it goes into X's top 16 bits.
//
// A long message is first folded four ways: four values take every fourth 16 bytes, each
// folded by x^512 past the other three's (the multiplications of one do not wait for
// another's), and are then joined into X as X0 * x^384 + X1 * x^256 + X2 * x^128 + X3.
__attribute__((target("pclmul,ssse3"))) uint16_t FoldedCrc(uint16_t crc, const uint8_t* data,
                                                          size_t size) {
  const __m128i by128 = _mm_set_epi64x(static_cast<long long>(PowerOfX(192)),
                                       static_cast<long long>(PowerOfX(128)));
  const __m128i by512 = _mm_set_epi64x(static_cast<long long>(PowerOfX(576)),
                                       static_cast<long long>(PowerOfX(512)));
  const __m128i start = _mm_set_epi64x(static_cast<long long>(uint64_t{crc} << 48), 0);
  // The caller guarantees size >= 16; every load below lies inside the size bytes.
  __m128i x;
  if (size >= 128) {
    __m128i x0 = _mm_xor_si128(Load(data), start);
    __m128i x1 = Load(data + 16);
    __m128i x2 = Load(data + 32);
    __m128i x3 = Load(data + 48);
    data += 64;
    size -= 64;
    for (; size >= 64; data += 64, size -= 64) {
      x0 = Fold(x0, by512, Load(data));
      x1 = Fold(x1, by512, Load(data + 16));
      x2 = Fold(x2, by512, Load(data + 32));
      x3 = Fold(x3, by512, Load(data + 48));
    }
    x = Fold(Fold(Fold(x0, by128, x1), by128, x2), by128, x3);
  } else {
    x = _mm_xor_si128(Load(data), start);
    data += 16;
    size -= 16;
  }
  for (; size >= 16; data += 16, size -= 16) x = Fold(x, by128, Load(data));
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  uint8_t folded[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), _mm_shuffle_epi8(x, reverse));
  return TableCrc(TableCrc(0, folded, sizeof folded), data, size);
}

#endif

}  // namespace

uint16_t BlockCheck(const uint8_t* data, size_t size) {
#ifdef BIDI_BLOCK_CHECK_CLMUL
  // Below two folds the tables are as quick.
  if (size >= 32 && HasCarrylessMultiply()) return FoldedCrc(0xFFFF, data, size);
#endif
  return TableCrc(0xFFFF, data, size);
}

uint16_t BlockCheckByTables(const uint8_t* data, size_t size) { return TableCrc(0xFFFF, data, size); }

}  // namespace config
