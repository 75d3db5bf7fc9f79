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

// The process's ANSI code page: AnsiCodePageFrom(BIDI_ANSI_CODEPAGE), read once.
int AnsiCodePage();

// The ANSI code page that an environment value names: the value when it is the decimal
// number of a supported code page other than 3 (nothing else around it), else 1252.
// value may be null (the variable is not set).
int AnsiCodePageFrom(const char* value);

// True for the code pages listed above (3 included).
bool IsSupportedCodePage(int code_page);

// Converts src_len bytes (NULs included, nothing implied) to UTF-16. With out null,
// returns the number of UTF-16 units needed; otherwise writes at most out_cap units and
// returns the number written. Returns 0 for an unsupported code page, a null src, src_len
// 0, or an output too small for the whole result (nothing useful is written then).
//
// Double-byte pages: a lead byte and the byte after it, whatever it is, are one character;
// a pair without a mapping, or whose second byte is below 0x40, gives the page's default
// character (U+30FB in 932, "?" elsewhere); a lead byte that ends the input gives what
// that byte gives alone. UTF-8: malformed sequences give U+FFFD (see codepage.cc).
size_t MultiByteToUtf16(int code_page, const char* src, size_t src_len, char16_t* out,
                        size_t out_cap);

// Converts src_len UTF-16 units to bytes, with the same conventions. Characters without a
// mapping become the code page's best-fit character or "?"; outside UTF-8 every surrogate
// unit is such a character (a pair gives "??"); lone surrogates become U+FFFD in UTF-8.
// A src_len whose result could not be counted in a size_t fails.
size_t Utf16ToMultiByte(int code_page, const char16_t* src, size_t src_len, char* out,
                        size_t out_cap);

}  // namespace platform
