// Small helpers with which the range, note, media and watermark keys build their feature
// code in both forms from one template: Char is char16_t for the wide form (texts are
// copied) and char for the 8-bit form (texts are converted with a code page). They wrap
// the shared feature-code routines (feature_code.h) and option lookups (option_util.h)
// in owned strings, so that the size-then-fill of each step stays in one place.
#pragma once

#include <cstdint>
#include <string>

#include "model/soup_slot_id.h"

namespace model {
class CfgView;
}

namespace keys {

// text in the form of Char: the wide form copies it; the 8-bit form converts it with
// code_page, or with UTF-8 when it holds U+FEFF. A null text (or a failed conversion)
// gives the empty string.
template <typename Char>
std::basic_string<Char> InCodePage(const char16_t* text, int32_t code_page);
template <>
std::u16string InCodePage<char16_t>(const char16_t* text, int32_t code_page);
template <>
std::string InCodePage<char>(const char16_t* text, int32_t code_page);

// Whether the key carries the flag word of well-known id flag_id: in the option of the
// flags key (well-known id flags_key_id, -1 for none) named after the key, else in the
// key's own flag words. False without a configuration, pool or forest.
bool KeyHasFlag(model::CfgView* cfg, model::SoupSlotID key, int flags_key_id, int flag_id);

// The value text of the option (option_id) of the key (key_id), both well-known ids, in
// the configuration; null when either or the text is missing.
const char16_t* WellKnownOptionValue(model::CfgView* cfg, int key_id, int option_id);

// A C-library decimal conversion of text: leading blanks and one sign, then digits up to
// the first other character; no digits (or a null text) give 0. Saturates at the int32
// limits instead of overflowing.
int32_t ReadDecimalInt(const char16_t* text);

// SubstituteValue into a string of its own: false (code untouched) when the routine
// yields nothing. With limit non-zero the routine works in a buffer of limit units and
// yields nothing when the code does not fit it; with 0 the buffer is as large as needed.
template <typename Char>
bool Substitute(const std::basic_string<Char>& keyword, const std::basic_string<Char>& value,
                const std::basic_string<Char>& templ, bool escape,
                std::basic_string<Char>& code, uint32_t limit = 0);

// FormatFeature of keyword, value and code (empty code: the "%%EmptyOption" block), with
// its size-then-fill result.
template <typename Char>
uint32_t WriteFeature(const std::basic_string<Char>& keyword,
                      const std::basic_string<Char>& value, const std::basic_string<Char>& code,
                      Char* out, uint32_t size);

// Copies text and a NUL to out under the size-then-fill rule of the fixed feature texts:
// needed = length + 1; out null gives needed; a size below needed gives 0 and writes
// nothing; otherwise the text is copied and needed returned. 0 for a text too long for
// 32 bits.
template <typename Char>
uint32_t CopyOut(const std::basic_string<Char>& text, Char* out, uint32_t size);

}  // namespace keys
