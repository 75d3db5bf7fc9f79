// Arbitrary bytes through every code page: bytes -> UTF-16 -> bytes -> UTF-16 must give
// the same units twice (every unit that a conversion from bytes produces converts back to
// bytes that produce it again), counting and filling must agree, and a buffer one unit
// too small must fail. The same bytes read as UTF-16 units go the other way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/codepage.h"

namespace {

constexpr int kCodePages[] = {3, 932, 936, 949, 950, 1250, 1251, 1252, 1254, 65001};

void Check(bool condition) {
  if (!condition) std::abort();
}

std::u16string ToUtf16(int code_page, const char* src, size_t len) {
  const size_t needed = platform::MultiByteToUtf16(code_page, src, len, nullptr, 0);
  Check(needed <= len && (len == 0 || needed > 0));
  std::u16string out(needed, u'\0');
  if (needed > 0) {
    Check(platform::MultiByteToUtf16(code_page, src, len, out.data(), needed - 1) == 0);
  }
  Check(platform::MultiByteToUtf16(code_page, src, len, out.data(), needed) == needed);
  return out;
}

std::string ToBytes(int code_page, const char16_t* src, size_t len) {
  const size_t needed = platform::Utf16ToMultiByte(code_page, src, len, nullptr, 0);
  Check(needed <= 3 * len && (len == 0 || needed >= len));
  std::string out(needed, '\0');
  if (needed > 0) {
    Check(platform::Utf16ToMultiByte(code_page, src, len, out.data(), needed - 1) == 0);
  }
  Check(platform::Utf16ToMultiByte(code_page, src, len, out.data(), needed) == needed);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto* bytes = reinterpret_cast<const char*>(data);
  std::u16string units(size / 2, u'\0');
  if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);

  for (int code_page : kCodePages) {
    const std::u16string wide = ToUtf16(code_page, bytes, size);
    const std::string narrow = ToBytes(code_page, wide.data(), wide.size());
    Check(ToUtf16(code_page, narrow.data(), narrow.size()) == wide);

    const std::string from_units = ToBytes(code_page, units.data(), units.size());
    const std::u16string back = ToUtf16(code_page, from_units.data(), from_units.size());
    if (code_page == platform::kCodePageUtf8) {
      // Only lone surrogates change (to U+FFFD), one unit each.
      Check(back.size() == units.size());
    }
  }
  return 0;
}
