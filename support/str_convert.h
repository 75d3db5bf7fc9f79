// The one family of text converters used wherever UTF-16 text meets 8-bit text (the
// controller library, printer descriptions, PostScript output), plus plain copies.
//
// Every Convert overload takes a code page holder, a reference to the result pointer, the
// source and a length in source units:
//   - length 0 converts the whole NUL-terminated source, terminator included, so the count
//     includes it;
//   - any other length converts exactly that many units (NULs among them as they are).
// On success the result is a new[] buffer of count + 1 units whose unit [count] is NUL, the
// caller owns it (release with delete[]), and the count is returned. On failure 0 is
// returned, the result pointer is left untouched and nothing stays allocated. A null
// source, a count that does not fit 32 bits and an allocation that fails are failures.
//
// Byte-order marks: with detect_bom set, 8-bit text that starts with EF BB BF is read as
// UTF-8 (the mark becomes U+FEFF at the start of the result), and UTF-16 text that holds
// U+FEFF anywhere is written as UTF-8. Otherwise the holder's code page is used.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/codepage.h"

namespace support {

// Holds the code page that conversions read: 3 (the process's ANSI code page), 65001
// (UTF-8) or one that a printer configuration computes. Set once when the object is made.
class StrConvert {
 public:
  explicit StrConvert(int32_t code_page = platform::kCodePageAnsi) : codePage_(code_page) {}

  int32_t CodePage() const { return codePage_; }

 private:
  int32_t codePage_;
};

// Wide from wide: a copy. detect_bom is ignored.
uint32_t Convert(const StrConvert& holder, char16_t*& result, const char16_t* src,
                 size_t length, bool detect_bom = false);
// 8-bit from 8-bit: a copy. detect_bom is ignored.
uint32_t Convert(const StrConvert& holder, char*& result, const char* src, size_t length,
                 bool detect_bom = false);
// Wide from 8-bit, in the holder's code page (UTF-8 after a leading EF BB BF when
// detect_bom is set).
uint32_t Convert(const StrConvert& holder, char16_t*& result, const char* src, size_t length,
                 bool detect_bom = false);
// 8-bit from wide, in the holder's code page (UTF-8 for text holding U+FEFF when
// detect_bom is set). No default character: unmapped characters take the code page's own
// replacement.
uint32_t Convert(const StrConvert& holder, char*& result, const char16_t* src, size_t length,
                 bool detect_bom = false);

// A converter that owns its last result. Convert replaces the result only when it
// succeeds; Release hands the result to the caller, who then deletes it with delete[].
// Instantiated for <char16_t,char16_t>, <char16_t,char>, <char,char16_t> and <char,char>.
template <typename To, typename From>
class StrUtil : public StrConvert {
 public:
  explicit StrUtil(int32_t code_page = platform::kCodePageAnsi) : StrConvert(code_page) {}
  StrUtil(const StrUtil&) = delete;
  StrUtil& operator=(const StrUtil&) = delete;
  virtual ~StrUtil() { delete[] result_; }

  // Same rules as the free Convert of the same direction. Returns the count, 0 on failure.
  uint32_t Convert(const From* src, size_t length = 0, bool detect_bom = false);

  // The last successful result, null before the first one.
  const To* Result() const { return result_; }

  // Gives up ownership of the result; the object is empty afterwards.
  To* Release() {
    To* result = result_;
    result_ = nullptr;
    return result;
  }

 private:
  To* result_ = nullptr;
};

extern template class StrUtil<char16_t, char16_t>;
extern template class StrUtil<char16_t, char>;
extern template class StrUtil<char, char16_t>;
extern template class StrUtil<char, char>;

}  // namespace support
