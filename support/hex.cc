#include "support/hex.h"

#include <string>

namespace support {
namespace {

// The value of one digit: the lenient rule that decodes a-f like A-F and never rejects.
uint32_t DigitValue(char16_t c) {
  if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  if (c >= u'0' && c <= u'9') return c - u'0';
  return static_cast<uint32_t>(c) - 0x37u;  // wraps below 0x37, as modulo 256 wants
}

}  // namespace

size_t BytesToHex(const uint8_t* bytes, size_t n, char16_t* out, size_t out_cap) {
  if (n > SIZE_MAX / 2) return 0;
  size_t needed = 2 * n;
  if (out == nullptr) return needed;
  if (n == 0 || bytes == nullptr || out_cap < needed) return 0;
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  return needed;
}

size_t HexToBytes(const char16_t* hex, uint8_t* out, size_t out_cap) {
  if (hex == nullptr) return 0;
  size_t count = std::char_traits<char16_t>::length(hex) / 2;
  if (out == nullptr) return count;
  if (out_cap < count) return 0;
  for (size_t i = 0; i < count; ++i) {
    out[i] = static_cast<uint8_t>(DigitValue(hex[2 * i]) * 16 + DigitValue(hex[2 * i + 1]));
  }
  return count;
}

}  // namespace support
