/*
 * Copies or converts text between UTF-16 and 8-bit forms into new[] buffers. Each free Convert
 * settles the source length with SourceUnits; pairs of equal width go to Copy, while the others
 * choose a code page, measure the output, allocate and convert. The result pointer is written only
 * after the steps that can fail. StrUtil wraps these functions and keeps the latest good result.
 */
#include "support/str_convert.h"

#include <algorithm>
#include <limits>
#include <new>
#include <string>

namespace support {
namespace {

constexpr size_t kMaxCount = std::numeric_limits<uint32_t>::max();

// Units in a NUL-terminated text, the terminator included, or 0 when that count does not
// fit the 32-bit counts of the interface.
template <typename Char>
size_t TerminatedLength(const Char* src) {
  // The strict comparison leaves room for the terminator: 4294967294 characters give 4294967295,
  // the largest count. Empty text gives 1, so 0 can stand for failure.
  size_t n = std::char_traits<Char>::length(src);
  return n < kMaxCount ? n + 1 : 0;
}

// The number of source units a call converts: the whole terminated text for length 0,
// else length itself. 0 means the length cannot be expressed in the interface's counts.
template <typename Char>
size_t SourceUnits(const Char* src, size_t length) {
  if (length == 0) return TerminatedLength(src);
  return length <= kMaxCount ? length : 0;
}

// A new[] buffer of count + 1 units with unit [count] set to NUL, or null.
template <typename Char>
Char* AllocateResult(size_t count) {
  // The extra unit lies behind the counted ones. "ab" with length 0 has count 3 and ends in two
  // NULs; with length 2 the added NUL is the only one.
  Char* buffer = new (std::nothrow) Char[count + 1];
  if (buffer != nullptr) buffer[count] = Char(0);
  return buffer;
}

template <typename Char>
uint32_t Copy(Char*& result, const Char* src, size_t length) {
  if (src == nullptr) return 0;
  size_t count = SourceUnits(src, length);
  if (count == 0) return 0;
  Char* buffer = AllocateResult<Char>(count);
  if (buffer == nullptr) return 0;
  std::copy(src, src + count, buffer);
  result = buffer;
  return static_cast<uint32_t>(count);
}

bool StartsWithUtf8Bom(const char* src, size_t units) {
  // The size test comes first so that short text is not read past its end. The casts matter where
  // char is signed and 0xEF would compare as a negative number.
  return units >= 3 && static_cast<unsigned char>(src[0]) == 0xEF &&
         static_cast<unsigned char>(src[1]) == 0xBB && static_cast<unsigned char>(src[2]) == 0xBF;
}

bool HoldsBom(const char16_t* src, size_t units) {
  return std::find(src, src + units, u'\uFEFF') != src + units;
}

}  // namespace

uint32_t Convert(const StrConvert&, char16_t*& result, const char16_t* src, size_t length,
                 bool) {
  return Copy(result, src, length);
}

uint32_t Convert(const StrConvert&, char*& result, const char* src, size_t length, bool) {
  return Copy(result, src, length);
}

uint32_t Convert(const StrConvert& holder, char16_t*& result, const char* src, size_t length,
                 bool detect_bom) {
  if (src == nullptr) return 0;
  size_t units = SourceUnits(src, length);
  if (units == 0) return 0;
  int code_page = holder.CodePage();
  if (detect_bom && StartsWithUtf8Bom(src, units)) code_page = platform::kCodePageUtf8;

  // A measuring call without a buffer. The code page must be settled before it, as the count
  // depends on it.
  size_t count = platform::MultiByteToUtf16(code_page, src, units, nullptr, 0);
  if (count < 1 || count > kMaxCount) return 0;
  char16_t* buffer = AllocateResult<char16_t>(count);
  if (buffer == nullptr) return 0;
  // A count that differs from the measured one is a failure; the buffer is still owned here and
  // must be freed.
  if (platform::MultiByteToUtf16(code_page, src, units, buffer, count) != count) {
    delete[] buffer;
    return 0;
  }
  result = buffer;
  return static_cast<uint32_t>(count);
}

uint32_t Convert(const StrConvert& holder, char*& result, const char16_t* src, size_t length,
                 bool detect_bom) {
  if (src == nullptr) return 0;
  size_t units = SourceUnits(src, length);
  if (units == 0) return 0;
  int code_page = holder.CodePage();
  if (detect_bom && HoldsBom(src, units)) code_page = platform::kCodePageUtf8;

  size_t count = platform::Utf16ToMultiByte(code_page, src, units, nullptr, 0);
  if (count < 1 || count > kMaxCount) return 0;
  char* buffer = AllocateResult<char>(count);
  if (buffer == nullptr) return 0;
  if (platform::Utf16ToMultiByte(code_page, src, units, buffer, count) != count) {
    delete[] buffer;
    return 0;
  }
  result = buffer;
  return static_cast<uint32_t>(count);
}

template <typename To, typename From>
uint32_t StrUtil<To, From>::Convert(const From* src, size_t length, bool detect_bom) {
  To* converted = nullptr;
  // The qualified name is needed because the member Convert hides the free overloads.
  uint32_t count = support::Convert(*this, converted, src, length, detect_bom);
  if (count != 0) {
    // The old result is freed only after the conversion, so src may point into it.
    delete[] result_;
    result_ = converted;
  }
  return count;
}

// The member's body is visible only here, so another type pair needs a line here and an extern one
// in the header.
template class StrUtil<char16_t, char16_t>;
template class StrUtil<char16_t, char>;
template class StrUtil<char, char16_t>;
template class StrUtil<char, char>;

}  // namespace support
