// Arbitrary bytes and UTF-16 units through every converter and the hex decoder: nothing may
// read or write outside its buffers, and every success must be terminated at its count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "support/hex.h"
#include "support/str_convert.h"

namespace {

constexpr int kCodePages[] = {3, 1250, 1251, 1252, 1254, 932, 936, 949, 950, 65001};

template <typename To, typename From>
void Check(const support::StrConvert& holder, const From* src, size_t length, bool bom) {
  To* result = nullptr;
  uint32_t count = support::Convert(holder, result, src, length, bom);
  if (count == 0) {
    if (result != nullptr) abort();
    return;
  }
  if (result[count] != To(0)) abort();
  delete[] result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const support::StrConvert holder(kCodePages[data[0] % std::size(kCodePages)]);
  const bool bom = data[0] & 0x80;
  ++data, --size;

  // Exact lengths, on copies so that the sanitizer sees any overrun.
  std::vector<char> bytes(data, data + size);
  std::vector<char16_t> units(size / 2);
  if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
  Check<char16_t, char>(holder, bytes.data(), bytes.size(), bom);
  Check<char, char16_t>(holder, units.data(), units.size(), bom);
  Check<char, char>(holder, bytes.data(), bytes.size(), bom);
  Check<char16_t, char16_t>(holder, units.data(), units.size(), bom);

  // Terminated forms (length 0).
  bytes.push_back('\0');
  units.push_back(u'\0');
  Check<char16_t, char>(holder, bytes.data(), 0, bom);
  Check<char, char16_t>(holder, units.data(), 0, bom);

  size_t n = support::HexToBytes(units.data(), nullptr, 0);
  std::vector<uint8_t> decoded(n + 1);
  support::HexToBytes(units.data(), decoded.data(), n);
  return 0;
}
