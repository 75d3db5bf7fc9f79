/*
 * Splits a statement's value into its leading numbers and the code text behind the colon. The head
 * parsers look for the next stop character, hand the slice before it to a number reader, and
 * return null as soon as the punctuation does not fit. The number readers never fail: a slice
 * without digits reads as 0, so only wrong punctuation rejects a value.
 */
#include "ppd/record_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace PPDParser {
namespace {

// Only this many characters of one range number are read.
constexpr size_t kMaxNumberChars = 254;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

size_t SkipBlanks(std::u16string_view text, size_t at) {
  while (at < text.size() && IsBlank(text[at])) ++at;
  return at;
}

// Index of the first character of text at or after `at` that is one of `stops`, or
// text.size().
size_t FindStop(std::u16string_view text, size_t at, std::u16string_view stops) {
  while (at < text.size() && stops.find(text[at]) == std::u16string_view::npos) ++at;
  return at;
}

constexpr std::u16string_view kNumberStops = u";):\n\r";

}  // namespace

double ReadDecimalDouble(std::u16string_view text) {
  size_t at = SkipBlanks(text, 0);
  bool negative = false;
  if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) negative = text[at++] == u'-';

  // The longest decimal number here: digits, a point, digits, and an exponent only when
  // at least one digit follows its sign. Kept as mantissa digits, the number of them
  // before the point, and the exponent (saturated).
  std::string digits;
  size_t integerDigits = 0;
  while (at < text.size() && IsDigit(text[at])) digits += static_cast<char>(text[at++]);
  integerDigits = digits.size();
  if (at < text.size() && text[at] == u'.') {
    ++at;
    while (at < text.size() && IsDigit(text[at])) digits += static_cast<char>(text[at++]);
  }
  if (digits.empty()) return 0.0;
  int64_t exponent = 0;
  if (at < text.size() && (text[at] == u'e' || text[at] == u'E')) {
    // A separate index tries the exponent, so "12e" and "12e+" keep exponent 0 and read as 12.
    size_t e = at + 1;
    const bool negativeExponent = e < text.size() && text[e] == u'-';
    if (e < text.size() && (text[e] == u'+' || text[e] == u'-')) ++e;
    while (e < text.size() && IsDigit(text[e])) {
      // The cap of 2^40 keeps the next multiplication by ten inside int64, however many digits
      // follow.
      exponent = std::min<int64_t>(exponent * 10 + (text[e++] - u'0'), int64_t{1} << 40);
    }
    if (negativeExponent) exponent = -exponent;
  }

  // from_chars takes no leading blanks or plus sign, so it gets a rebuilt text: "+12.5e3" leaves
  // the digits "125", two of them before the point, and becomes "12.5e3".
  std::string number = digits.substr(0, integerDigits) + "." + digits.substr(integerDigits) + "e" +
                       std::to_string(exponent);
  double value = 0.0;
  if (std::from_chars(number.data(), number.data() + number.size(), value).ec ==
      std::errc::result_out_of_range) {
    // Beyond a double: infinity when the first non-zero digit stands at 10^0 or above.
    const size_t first = digits.find_first_not_of('0');
    // "1e400" gives 1 - 0 - 1 + 400 = 400, hence infinity; "0.01e-400" has the digits "001" and
    // gives 1 - 2 - 1 - 400 = -402, hence zero.
    const int64_t power = static_cast<int64_t>(integerDigits) - static_cast<int64_t>(first) - 1 + exponent;
    value = power >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negative ? -value : value;
}

int32_t ReadDecimalInt(std::u16string_view text) {
  size_t at = SkipBlanks(text, 0);
  bool negative = false;
  if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) negative = text[at++] == u'-';
  int64_t value = 0;
  // The negative limit is 2147483648, one more than the positive one. Clamping after each digit
  // also keeps the next step inside int64; "-3000000000" ends at -2147483648.
  const int64_t limit = negative ? -int64_t{std::numeric_limits<int32_t>::min()}
                                 : int64_t{std::numeric_limits<int32_t>::max()};
  while (at < text.size() && IsDigit(text[at])) {
    value = value * 10 + (text[at++] - u'0');
    if (value > limit) value = limit;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

int32_t TruncateToInt32(double value) {
  // NaN would fail both comparisons below, and casting a double that int32 cannot hold is
  // undefined, so these cases are settled before the cast.
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
    return std::numeric_limits<int32_t>::min();
  }
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(value);
}

std::optional<RangeHead> ParseRangeHead(std::u16string_view value) {
  size_t at = SkipBlanks(value, 0);
  if (at >= value.size() || value[at] != u'(') return std::nullopt;
  ++at;
  RangeHead head;
  for (size_t index = 0;; ++index) {
    const size_t stop = FindStop(value, at, kNumberStops);
    if (stop >= value.size() || (value[stop] != u';' && value[stop] != u')')) return std::nullopt;
    // Numbers past the fifth are skipped but must still end at ";" or ")". "(1;99;1): x" gives 1,
    // 99, 1, 0, 0 and the code " x", its blank kept.
    if (index < head.numbers.size()) {
      head.numbers[index] = ReadDecimalDouble(value.substr(at, std::min(stop - at, kMaxNumberChars)));
    }
    at = stop + 1;
    if (value[stop] == u')') break;
  }
  at = SkipBlanks(value, at);
  if (at >= value.size() || value[at] != u':') return std::nullopt;
  head.code = value.substr(at + 1);
  return head;
}

std::optional<CountedCode> ParseCountedCode(std::u16string_view value) {
  const size_t at = SkipBlanks(value, 0);
  const size_t stop = FindStop(value, at, u":\n\r");
  if (stop >= value.size() || value[stop] != u':') return std::nullopt;
  CountedCode counted;
  counted.number = ReadDecimalInt(value.substr(at, stop - at));
  // stop lies inside value, so the start given to substr is at most its size and cannot throw:
  // "7:" gives 7 and an empty code.
  counted.code = value.substr(SkipBlanks(value, stop + 1));
  return counted;
}

std::optional<MixedMediaHead> ParseMixedMediaHead(std::u16string_view value) {
  size_t at = SkipBlanks(value, 0);
  MixedMediaHead head;
  for (size_t index = 0;; ++index) {
    const size_t stop = FindStop(value, at, kNumberStops);
    if (stop >= value.size() || value[stop] == u'\n' || value[stop] == u'\r') return std::nullopt;
    if (index == 0) head.rows = ReadDecimalInt(value.substr(at, stop - at));
    // Runs before the test for ":", so the last piece counts too: "2;3:x" gives 2 rows and 3
    // columns, and ":x" is accepted with both 0.
    if (index == 1) head.columns = ReadDecimalInt(value.substr(at, stop - at));
    at = stop + 1;
    if (value[stop] == u':') break;
  }
  head.code = value.substr(SkipBlanks(value, at));
  return head;
}

}  // namespace PPDParser
