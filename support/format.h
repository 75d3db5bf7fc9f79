// Bounded and allocating printf-style formatting, in UTF-16 and in 8 bits. The formats
// follow printf (see support/printf_engine.h); in a wide format "%s" takes a UTF-16 string.
#pragma once

#include <cstddef>

namespace support {

// Formats into out, which holds out_cap characters. Returns the number of characters
// written including the terminating NUL. With out null, returns the number of characters
// the text needs including its NUL. Returns 0 for a null format, a malformed format or a
// text that does not fit out_cap with its NUL; out then holds an empty text (if out_cap
// allows).
size_t FormatInto(char16_t* out, size_t out_cap, const char16_t* format, ...);
size_t FormatInto(char* out, size_t out_cap, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Returns a new[] buffer holding exactly the formatted text and its NUL (release with
// delete[]), or null for a null or malformed format or a failed allocation. An empty text
// gives an empty string in the wide form and null in the 8-bit form.
char16_t* FormatAlloc(const char16_t* format, ...);
char* FormatAlloc(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace support
