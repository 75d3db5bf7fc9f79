// The pieces of PostScript feature code that the key settings share. Each routine has an
// 8-bit form (bytes) and a wide form (UTF-16 units) with the same rules; sizes count
// units. None keeps state beyond one call.
#pragma once

#include <cstddef>
#include <cstdint>

namespace keys {

// Replaces each CR and LF of the length units at text by a blank: a value placed in a
// DSC comment line must never start a line of its own (a note "a)\r\n%%EOF" would end
// the job).
void BlankLineEnds(char* text, size_t length);
void BlankLineEnds(char16_t* text, size_t length);

// Wraps code in a feature block:
//   %%BeginFeature: <keyword> <value>
//     <code>                       (or "%%EmptyOption" when code is null or empty)
//   %%EndFeature
// every line ending in CR LF; CR and LF in keyword and value become blanks, so the first
// line stays one line. Returns 0 when keyword is null or empty or value is null.
// When out is null or size is below len(keyword) + len(value) + len(code) + 62, returns
// that figure and writes nothing; otherwise writes the block with its NUL and returns its
// length + 1.
uint32_t FormatFeature(const char* keyword, const char* value, const char* code, char* out,
                       uint32_t size);
uint32_t FormatFeature(const char16_t* keyword, const char16_t* value, const char16_t* code,
                       char16_t* out, uint32_t size);

// Copies template to out with every placeholder "<keyword>" replaced by value. A "<" that
// does not start the placeholder makes the search go on two units after it (so the
// second "<" of "<<keyword>" is never seen). With escape set, value is escaped with
// EscapePSBytes (the wide form first converts it to the thread's ANSI code page, or to
// UTF-8 when it holds U+FEFF).
//
// Result: the copied lengths plus each occurrence's value contribution (its length, or
// with escape its escaped length + 1; an empty value contributes nothing) plus 1 for the
// NUL; the same with out null, then nothing is written. 0 when out is too small (a piece
// of text with the value after it reaching the room left, or the rest of the template
// with its NUL not fitting), and for a null keyword or template. A null value is empty.
uint32_t SubstituteValue(const char* keyword, const char* value, const char* templ, char* out,
                         uint32_t size, bool escape);
uint32_t SubstituteValue(const char16_t* keyword, const char16_t* value, const char16_t* templ,
                         char16_t* out, uint32_t size, bool escape);

// Makes bytes safe inside a PostScript string literal: a byte that IsPSLiteralChar
// accepts is copied, every other one written as a backslash and three octal digits. The
// wide form writes each output byte as one unit of the same value.
// With out null, returns the size needed with the NUL. Otherwise writes while the units
// fit (an escape only whole); when every byte was written and a unit is left, adds a NUL
// and returns the units written + 1, else returns size (no NUL).
uint32_t EscapePSBytes(const char* bytes, uint32_t length, char* out, uint32_t size);
uint32_t EscapePSBytes(const char* bytes, uint32_t length, char16_t* out, uint32_t size);

}  // namespace keys
