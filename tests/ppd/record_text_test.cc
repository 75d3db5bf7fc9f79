// The number and code grammars inside range, note and mixed-media values.
#include "ppd/record_text.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace PPDParser {
namespace {

TEST(RecordText, DecimalNumbersReadAsMuchAsTheyCan) {
  // Leading blanks and one sign are accepted, then reading stops at the first character that does
  // not fit. "12.5e1x" gives 12.5 * 10 = 125 and leaves the x; "1e+" has no exponent digits and
  // stays 1; text without a leading number gives 0.
  const struct {
    std::u16string text;
    double value;
  } cases[] = {
      {u"", 0},          {u"  12.5e1x", 125},  {u"\t-3", -3},       {u"+7", 7},
      {u".5", 0.5},      {u"5.", 5},           {u"1e", 1},          {u"1e+", 1},
      {u"2E-2", 0.02},   {u"abc", 0},          {u"-", 0},           {u"0x10", 0},
      {u"1e-999", 0},    {u"00012", 12},       {u"1 2", 1},         {u"- 1", 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(ReadDecimalDouble(c.text), c.value) << std::string(c.text.begin(), c.text.end());
  // Exponents beyond the range of a double end in a signed infinity or in zero, not in a failure.
  EXPECT_EQ(ReadDecimalDouble(u"1e999"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(ReadDecimalDouble(u"-123456789e400"), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(ReadDecimalDouble(u"0.000001e-400"), 0.0);
}

TEST(RecordText, IntegersSaturateAndTruncationStaysInRange) {
  EXPECT_EQ(ReadDecimalInt(u"  -12x"), -12);
  EXPECT_EQ(ReadDecimalInt(u"+40"), 40);
  EXPECT_EQ(ReadDecimalInt(u"x1"), 0);
  // Twenty nines overflow 32 bits; the result stays at the limit and does not wrap.
  EXPECT_EQ(ReadDecimalInt(u"99999999999999999999"), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(ReadDecimalInt(u"-2147483648"), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(ReadDecimalInt(u"-99999999999999999999"), std::numeric_limits<int32_t>::min());

  EXPECT_EQ(TruncateToInt32(-2.7), -2);
  EXPECT_EQ(TruncateToInt32(2.7), 2);
  // Converting an out-of-range double or a NaN to int is undefined in C++, so these results are
  // fixed by test.
  EXPECT_EQ(TruncateToInt32(1e20), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(TruncateToInt32(-std::numeric_limits<double>::infinity()), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(TruncateToInt32(std::nan("")), 0);
}

TEST(RecordText, RangeHeads) {
  std::optional<RangeHead> head = ParseRangeHead(u" (1;2;3;4;5;6;7) :code: more");
  ASSERT_TRUE(head);
  // The sixth and seventh numbers are skipped, and only the colon behind the parenthesis separates
  // the code, which may hold colons itself.
  EXPECT_EQ(head->numbers, (std::array<double, 5>{1, 2, 3, 4, 5}));
  EXPECT_EQ(head->code, u"code: more");

  head = ParseRangeHead(u"();:");  // the second number ends at ":"
  EXPECT_FALSE(head);
  head = ParseRangeHead(u"():");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->numbers, (std::array<double, 5>{}));
  EXPECT_TRUE(head->code.empty());

  // Only the first 254 characters of a number are read.
  std::u16string longNumber = u"(" + std::u16string(253, u'0') + u"12;3):x";
  head = ParseRangeHead(longNumber);
  ASSERT_TRUE(head);
  // The 254 characters are 253 zeros and the "1"; the "2" is passed over, so the number is 1 and
  // not 12.
  EXPECT_EQ(head->numbers[0], 1);

  for (std::u16string bad : {u"", u"1;2):x", u"(1;2", u"(1:2):x", u"(1\n2):x", u"(1;2) x:"}) {
    EXPECT_FALSE(ParseRangeHead(bad)) << std::string(bad.begin(), bad.end());
  }
}

TEST(RecordText, CountedCodesAndMixedMediaHeads) {
  std::optional<CountedCode> counted = ParseCountedCode(u" 127 :  code text ");
  ASSERT_TRUE(counted);
  EXPECT_EQ(counted->number, 127);
  // Blanks before the code are dropped, the one behind it is kept.
  EXPECT_EQ(counted->code, u"code text ");
  EXPECT_FALSE(ParseCountedCode(u"12\n:x"));
  EXPECT_FALSE(ParseCountedCode(u"12"));

  // The third number is ignored, and the closing parenthesis is optional, as "5:" shows.
  std::optional<MixedMediaHead> media = ParseMixedMediaHead(u" 3;4;9): \tcode");
  ASSERT_TRUE(media);
  EXPECT_EQ(media->rows, 3);
  EXPECT_EQ(media->columns, 4);
  EXPECT_EQ(media->code, u"code");
  media = ParseMixedMediaHead(u"5:");
  ASSERT_TRUE(media);
  EXPECT_EQ(media->rows, 5);
  EXPECT_EQ(media->columns, 0);
  EXPECT_FALSE(ParseMixedMediaHead(u"3;4"));
  EXPECT_FALSE(ParseMixedMediaHead(u"3;4\n:x"));
}

}  // namespace
}  // namespace PPDParser
