// The small grammars inside the values of range, note, string-set and mixed-media
// statements, which the key records store as numbers and a code text:
//
//   range:        blanks "(" n1 ";" n2 ";" ... ")" blanks ":" code
//   note, set:    blanks number ":" blanks code
//   mixed media:  blanks piece (";" or ")") piece ... ":" blanks code
//
// Numbers are read the way the descriptions have always been read: leading blanks, a
// sign, then as much of a decimal number as the text holds ("12abc" is 12, "" is 0).
// The code texts are views into the value given; they live as long as it does.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace PPDParser {

// A decimal floating-point number at the start of text (blanks, sign, digits, point,
// exponent); 0 when there is none. Out-of-range magnitudes give infinity or zero.
double ReadDecimalDouble(std::u16string_view text);

// A decimal integer at the start of text (blanks, sign, digits); 0 when there is none.
// Saturates at the limits of int32.
int32_t ReadDecimalInt(std::u16string_view text);

// A double truncated toward zero into int32, saturating at its limits.
int32_t TruncateToInt32(double value);

struct RangeHead {
  std::array<double, 5> numbers{};  // the first five numbers; missing ones are 0
  std::u16string_view code;         // everything after the colon
};

// Null when the value does not start with "(" after blanks, a number ends at anything
// but ";" or ")", or no ":" follows the ")" and its blanks.
std::optional<RangeHead> ParseRangeHead(std::u16string_view value);

struct CountedCode {
  int32_t number = 0;       // the number before the colon
  std::u16string_view code;  // after the colon and the blanks behind it
};

// The note and string-set form. Null when no ":" ends the number.
std::optional<CountedCode> ParseCountedCode(std::u16string_view value);

struct MixedMediaHead {
  int32_t rows = 0;     // first piece
  int32_t columns = 0;  // second piece
  std::u16string_view code;
};

// Null when the pieces do not end at a ":".
std::optional<MixedMediaHead> ParseMixedMediaHead(std::u16string_view value);

}  // namespace PPDParser
