// Locale facts that the system asks the platform for. Only the default ANSI code page of
// a language is needed: printer descriptions are converted with the code page of the
// language they declare.
#pragma once

#include <cstdint>

namespace platform {

// Writes the default ANSI code page of the locale `lang_id` (a language identifier made
// of a primary language and a sublanguage) as decimal text followed by a NUL into `out`.
// Returns the number of units written, NUL included; 0 for a locale this layer does not
// know or when `out_cap` is too small. Knows the locales of the languages that printer
// descriptions declare, with the code pages the desktop platform reports for them.
int LocaleDefaultAnsiCodePage(uint16_t lang_id, char16_t* out, int out_cap);

}  // namespace platform
