/*
 * Compares the narrow and UTF-16 formatters with the C library's printf, then tests what is their
 * own: UTF-16 text arguments, rejected formats, sizes and locale independence. The comparison
 * helper formats the same arguments three ways and expects equal text. The allocating form reports
 * failure as null and the buffer form as 0, which is possible because its count includes the
 * terminator.
 */
#include "support/format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using support::FormatAlloc;
using support::FormatInto;

std::u16string Widen(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

// Formats twice: the first call just measures, the second writes. The size + 1 lets snprintf put
// its NUL where the string already keeps its own terminator.
std::string Printf(const char* format, auto... args) {
  int n = std::snprintf(nullptr, 0, format, args...);
  std::string text(static_cast<size_t>(n), '\0');
  std::snprintf(text.data(), text.size() + 1, format, args...);
  return text;
}

// Both forms of the formatter must write what printf writes for the same format.
void ExpectLikePrintf(const char* format, auto... args) {
  // Names the format in failure messages, since the assertions below would otherwise report the
  // same lines for all callers.
  SCOPED_TRACE(format);
  const std::string expected = Printf(format, args...);

  std::unique_ptr<char[]> narrow(FormatAlloc(format, args...));
  ASSERT_NE(narrow, nullptr);
  EXPECT_EQ(std::string(narrow.get()), expected);

  // The format is widened byte by byte, so formats and expected results passed here have to stay
  // ASCII.
  const std::u16string wide_format = Widen(format);
  std::unique_ptr<char16_t[]> wide(FormatAlloc(wide_format.c_str(), args...));
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(std::u16string(wide.get()), Widen(expected));
}

TEST(Format, NumbersMatchPrintf) {
  ExpectLikePrintf("%d", -42);
  ExpectLikePrintf("%i|%5d|%-5d|%05d|%+d|% d", 7, 42, 42, -42, 3, 3);
  // A precision sets the minimum digits and the width pads around it: %8.3d of -5 is four spaces
  // and "-005". In %-08d the '-' flag overrides the '0'.
  ExpectLikePrintf("%.3d|%8.3d|%-08d", 5, -5, 9);
  ExpectLikePrintf("%u|%x|%X|%#x|%o|%#o", 4000000000u, 0xbeefu, 0xbeefu, 255u, 8u, 8u);
  ExpectLikePrintf("%03o", 7);
  ExpectLikePrintf("\\%03o", 0xA9);  // the octal escapes of PostScript string literals
  ExpectLikePrintf("%hhd|%hd|%hhu|%hu", 300, 70000, 300, 70000);
  ExpectLikePrintf("%ld|%lld|%lu|%llx", -1L, INT64_MIN, ~0UL, ~0ULL);
  ExpectLikePrintf("%jd|%zu|%td", INTMAX_MIN, SIZE_MAX, PTRDIFF_MIN);
  ExpectLikePrintf("%f", 3.14159);
  ExpectLikePrintf("%.*f", 2, 3.14159);
  // Negative star arguments have their own meaning: precision -1 counts as not given, so 2.5
  // prints as 2.500000, and width -6 means left-aligned in 6 columns.
  ExpectLikePrintf("%.*f|%*d|%-*d", -1, 2.5, -6, 1, 4, 2);
  ExpectLikePrintf("%1.2f %1.2f %1.2f", 0.0, 0.5, 1.0);
  // -45.25 is exact in binary, so one decimal is a true tie and shows whether the rounding agrees
  // with printf.
  ExpectLikePrintf("%.1f", -45.25);
  ExpectLikePrintf("%e|%E|%.0e|%g|%G|%10.4g|%#g", 12345.678, 1e-300, 5.5, 1e-5, 1e20, 3.14159, 2.0);
  // 1e300 * 1e300 overflows to infinity, and -0.0 must keep its sign.
  ExpectLikePrintf("%a|%F|%f|%Lf", 1.0, 1e300 * 1e300, -0.0, 2.5L);
  static int object;
  // The text for a pointer is implementation-defined, so comparing with the local printf is the
  // portable check.
  ExpectLikePrintf("%p|%p|%5p", static_cast<void*>(nullptr), static_cast<void*>(&object),
                   static_cast<void*>(&object));
  ExpectLikePrintf("100%% %d%%", 5);
}

TEST(Format, TextsAndCharacters) {
  // In the UTF-16 form plain %s and %c take char16_t arguments, with or without the 'l'. Width and
  // precision count units: %5s pads "ab" with three spaces and %.2s cuts "xyz" to "xy".
  std::unique_ptr<char16_t[]> wide(FormatAlloc(u"[%s][%5s][%-5s|][%.2s][%ls][%c%lc][%3c]",
                                               u"\u00e9t\u00e9", u"ab", u"ab", u"xyz", u"L",
                                               u'\u20ac', u'x', u'y'));
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(std::u16string(wide.get()), u"[\u00e9t\u00e9][   ab][ab   |][xy][L][\u20acx][  y]");

  std::unique_ptr<char[]> narrow(FormatAlloc("[%s][%5s][%-3s|][%.*s]", "a", "b", "c", 1, "de"));
  ASSERT_NE(narrow, nullptr);
  EXPECT_EQ(std::string(narrow.get()), Printf("[%s][%5s][%-3s|][%.*s]", "a", "b", "c", 1, "de"));
}

TEST(Format, PrecisionBoundsAnUnterminatedText) {
  // The array has no NUL, so the formatter must stop after three units and not search for the end
  // of the text first.
  const char16_t unterminated[3] = {u'a', u'b', u'c'};
  std::unique_ptr<char16_t[]> text(FormatAlloc(u"%.3s", unterminated));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text.get()), u"abc");
}

TEST(Format, TheSystemsFeatureBlockFormat) {
  std::unique_ptr<char16_t[]> block(FormatAlloc(
      u"%%%%BeginFeature: %s %s\r\n  %s\r\n%%%%EndFeature\r\n", u"*Duplex", u"None", u"code"));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::u16string(block.get()),
            u"%%BeginFeature: *Duplex None\r\n  code\r\n%%EndFeature\r\n");
}

TEST(Format, MalformedFormatsFail) {
  for (const char16_t* format : {u"%", u"abc%", u"%y", u"%n", u"%hs", u"%S", u"%hc", u"%hf",
                                 u"%99999999999d", u"%.99999999999f", u"%\u00e9"}) {
    SCOPED_TRACE(std::string(format, format + std::char_traits<char16_t>::length(format)));
    // Gives the conversions a valid pointer argument, so a wrongly accepted %n would write to a
    // real int.
    int sink = 0;
    EXPECT_EQ(FormatAlloc(format, &sink, &sink), nullptr);
    // Starts with a visible character, so the NUL expected below must have been written by the
    // failing call.
    char16_t out[8] = {u'x'};
    EXPECT_EQ(FormatInto(out, 8, format, &sink, &sink), 0u);
    EXPECT_EQ(out[0], u'\0');
  }
  // The casts pick the overload; a bare nullptr would fit both character types.
  EXPECT_EQ(FormatAlloc(static_cast<const char16_t*>(nullptr)), nullptr);
  EXPECT_EQ(FormatAlloc(static_cast<const char*>(nullptr)), nullptr);
}

TEST(Format, EmptyResultDiffersBetweenTheTwoForms) {
  std::unique_ptr<char16_t[]> wide(FormatAlloc(u"%s", u""));
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide[0], u'\0');
  EXPECT_EQ(FormatAlloc("%s", ""), nullptr);
}

TEST(Format, IntoMeasuresWritesAndRefusesToTruncate) {
  // A null buffer with capacity 0 asks for the size: "12-ab" has five characters and the NUL makes
  // six.
  EXPECT_EQ(FormatInto(static_cast<char16_t*>(nullptr), 0, u"%d-%s", 12, u"ab"), 6u);
  EXPECT_EQ(FormatInto(static_cast<char*>(nullptr), 0, "%d-%s", 12, "ab"), 6u);

  char16_t wide[6];
  EXPECT_EQ(FormatInto(wide, 6, u"%d-%s", 12, u"ab"), 6u);
  EXPECT_EQ(std::u16string(wide), u"12-ab");

  char octal[5];  // a four-character escape and its NUL, as the PostScript writer uses it
  EXPECT_EQ(FormatInto(octal, sizeof octal, "\\%03o", 0x80), 5u);
  EXPECT_EQ(std::string(octal), "\\200");

  char small[5] = "xxxx";
  // "abcde" needs six places and there are five, so the buffer is emptied and no shortened text is
  // left in it.
  EXPECT_EQ(FormatInto(small, sizeof small, "%s", "abcde"), 0u);
  EXPECT_EQ(small[0], '\0');
  // Capacity 0 with a real buffer is a failure, not a request for the size.
  EXPECT_EQ(FormatInto(small, 0, "%s", "a"), 0u);
  EXPECT_EQ(FormatInto(small, sizeof small, nullptr), 0u);
}

// Numbers never take the decimal comma of a process locale.
TEST(Format, FloatsIgnoreTheProcessLocale) {
  const char* comma_locale = nullptr;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"}) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      comma_locale = name;
      break;
    }
  }
  if (comma_locale == nullptr) GTEST_SKIP() << "no locale with a decimal comma installed";
  std::string printf_text = Printf("%.1f", 1.5);
  std::unique_ptr<char16_t[]> wide(FormatAlloc(u"%.1f", 1.5));
  std::unique_ptr<char[]> narrow(FormatAlloc("%.1f", 1.5));
  // Restored before the assertions, because a failing ASSERT returns at once and would leave the
  // comma locale in force for later tests.
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(printf_text, "1,5");  // the locale really is in force
  ASSERT_NE(wide, nullptr);
  ASSERT_NE(narrow, nullptr);
  EXPECT_EQ(std::u16string(wide.get()), u"1.5");
  EXPECT_EQ(std::string(narrow.get()), "1.5");
}

}  // namespace
