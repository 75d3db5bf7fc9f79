// Conversion between UTF-16 and the code pages that printer descriptions, the controller
// library and PostScript output use: 1250, 1251, 1252, 1254, 932, 936, 949, 950, 65001
// (UTF-8) and 3, the process's ANSI code page (BIDI_ANSI_CODEPAGE, default 1252).
//
// The results equal the desktop platform's own conversions byte for byte, including its
// best-fit mappings and the way it treats lone lead bytes and invalid UTF-8.
#pragma once

#include <cstddef>

namespace platform {

inline constexpr int kCodePageAnsi = 3;
inline constexpr int kCodePageUtf8 = 65001;

// The process's ANSI code page: BIDI_ANSI_CODEPAGE when it names a supported code page,
// else 1252. Read once.
int AnsiCodePage();

// True for the code pages listed above (3 included).
bool IsSupportedCodePage(int code_page);

// Converts src_len bytes (NULs included, nothing implied) to UTF-16. With out null,
// returns the number of UTF-16 units needed; otherwise writes at most out_cap units and
// returns the number written. Returns 0 for an unsupported code page, src_len 0, or an
// output too small for the whole result (nothing useful is written then).
size_t MultiByteToUtf16(int code_page, const char* src, size_t src_len, char16_t* out,
                        size_t out_cap);

// Converts src_len UTF-16 units to bytes, with the same conventions. Characters without a
// mapping become the code page's best-fit character or "?"; lone surrogates become U+FFFD
// in UTF-8.
size_t Utf16ToMultiByte(int code_page, const char16_t* src, size_t src_len, char* out,
                        size_t out_cap);

}  // namespace platform
