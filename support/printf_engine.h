// A printf-style formatter for UTF-16 and 8-bit text, so that the system's wide format
// texts can be used exactly as they are written: in a wide format "%s" takes a UTF-16
// string, in an 8-bit format a char string.
//
// Accepted: flags "-+ #0", width and precision as digits or "*" (a negative "*" width
// left-justifies, a negative "*" precision counts as none), the length modifiers hh h l ll
// j z t L (and I, I32, I64 of the desktop platform's formats), and the conversions
// d i u x X o c s f F e E g G a A p and "%%". Numbers come out exactly as printf writes
// them in the C locale, whatever the process locale is. "%ls" in a wide format and "%hs"
// in an 8-bit one name the same width as "%s"; a string or character of the other width
// is not accepted, nor is "%n".
#pragma once

#include <cstdarg>
#include <string>

namespace support {

// Appends the formatted text to out. Returns false (out then holds a partial text) for a
// malformed format, a text longer than INT_MAX - 1 characters or a failed allocation.
bool FormatText(std::u16string& out, const char16_t* format, va_list args);
bool FormatText(std::string& out, const char* format, va_list args);

}  // namespace support
