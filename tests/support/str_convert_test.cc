#include "support/str_convert.h"

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace {

using support::Convert;
using support::StrConvert;
using support::StrUtil;

const StrConvert kCp1252(1252);
const StrConvert kUtf8(65001);

// The result's count + 1 units, so that tests see the terminator that every result has.
template <typename Char>
std::basic_string<Char> Take(Char* result, uint32_t count) {
  std::unique_ptr<Char[]> owned(result);
  return std::basic_string<Char>(owned.get(), count + 1);
}

TEST(ConvertCopy, WholeTextCountsTheTerminator) {
  char16_t* wide = nullptr;
  ASSERT_EQ(Convert(kCp1252, wide, u"abc", 0), 4u);
  EXPECT_EQ(Take(wide, 4), std::u16string(u"abc\0\0", 5));

  char* narrow = nullptr;
  ASSERT_EQ(Convert(kCp1252, narrow, "abc", 0), 4u);
  EXPECT_EQ(Take(narrow, 4), std::string("abc\0\0", 5));
}

TEST(ConvertCopy, GivenLengthCopiesExactlyThatAndTerminates) {
  char16_t* wide = nullptr;
  ASSERT_EQ(Convert(kCp1252, wide, u"abc", 2), 2u);
  EXPECT_EQ(Take(wide, 2), std::u16string(u"ab\0", 3));

  // NULs inside the length are copied like any other unit.
  char* narrow = nullptr;
  ASSERT_EQ(Convert(kCp1252, narrow, "a\0b", 3), 3u);
  EXPECT_EQ(Take(narrow, 3), std::string("a\0b\0", 4));
}

TEST(Convert, FailuresLeaveTheResultUntouched) {
  char16_t sentinel16[1];
  char sentinel8[1];
  char16_t* wide = sentinel16;
  char* narrow = sentinel8;
  EXPECT_EQ(Convert(kCp1252, wide, static_cast<const char16_t*>(nullptr), 0), 0u);
  EXPECT_EQ(Convert(kCp1252, narrow, static_cast<const char*>(nullptr), 3), 0u);
  EXPECT_EQ(Convert(kCp1252, wide, static_cast<const char*>(nullptr), 0, true), 0u);
  EXPECT_EQ(Convert(kCp1252, narrow, static_cast<const char16_t*>(nullptr), 0, true), 0u);
  // Lengths beyond the 32-bit counts fail before anything is read.
  const size_t huge = size_t{UINT32_MAX} + 1;
  EXPECT_EQ(Convert(kCp1252, wide, u"a", huge), 0u);
  EXPECT_EQ(Convert(kCp1252, narrow, "a", huge), 0u);
  EXPECT_EQ(Convert(kCp1252, wide, "a", huge), 0u);
  EXPECT_EQ(Convert(kCp1252, narrow, u"a", huge), 0u);
  // A code page that the platform does not know.
  EXPECT_EQ(Convert(StrConvert(12345), wide, "abc", 0), 0u);
  EXPECT_EQ(Convert(StrConvert(12345), narrow, u"abc", 0), 0u);
  EXPECT_EQ(wide, sentinel16);
  EXPECT_EQ(narrow, sentinel8);
}

TEST(ConvertToWide, CountsWithAndWithoutTerminator) {
  char16_t* wide = nullptr;
  ASSERT_EQ(Convert(kCp1252, wide, "caf\xE9", 0), 5u);
  EXPECT_EQ(Take(wide, 5), std::u16string(u"caf\u00e9\0\0", 6));

  ASSERT_EQ(Convert(kCp1252, wide, "caf\xE9", 4), 4u);
  EXPECT_EQ(Take(wide, 4), std::u16string(u"caf\u00e9\0", 5));

  // Two bytes make one character in a double-byte code page.
  ASSERT_EQ(Convert(StrConvert(932), wide, "\x82\xA0", 0), 2u);
  EXPECT_EQ(Take(wide, 2), std::u16string(u"\u3042\0\0", 3));
}

TEST(ConvertToWide, Utf8ByteOrderMarkSwitchesTheCodePage) {
  const char bytes[] = "\xEF\xBB\xBF\x41";
  char16_t* wide = nullptr;
  ASSERT_EQ(Convert(kCp1252, wide, bytes, 4, true), 2u);
  EXPECT_EQ(Take(wide, 2), std::u16string(u"\uFEFFA\0", 3));

  ASSERT_EQ(Convert(kCp1252, wide, bytes, 0, true), 3u);
  EXPECT_EQ(Take(wide, 3), std::u16string(u"\uFEFFA\0\0", 4));

  // Without the flag the holder's code page reads the mark as three characters.
  ASSERT_EQ(Convert(kCp1252, wide, bytes, 4, false), 4u);
  EXPECT_EQ(Take(wide, 4), std::u16string(u"\u00EF\u00BB\u00BFA\0", 5));

  // A mark cut short by the length is no mark.
  ASSERT_EQ(Convert(kCp1252, wide, bytes, 2, true), 2u);
  EXPECT_EQ(Take(wide, 2), std::u16string(u"\u00EF\u00BB\0", 3));

  // The mark counts only at the start.
  ASSERT_EQ(Convert(kCp1252, wide, "A\xEF\xBB\xBF", 4, true), 4u);
  EXPECT_EQ(Take(wide, 4), std::u16string(u"A\u00EF\u00BB\u00BF\0", 5));
}

TEST(ConvertToNarrow, CountIncludesTheTerminator) {
  char* narrow = nullptr;
  ASSERT_EQ(Convert(kCp1252, narrow, u"caf\u00e9", 0), 5u);
  EXPECT_EQ(Take(narrow, 5), std::string("caf\xE9\0\0", 6));

  ASSERT_EQ(Convert(kUtf8, narrow, u"caf\u00e9", 0), 6u);
  EXPECT_EQ(Take(narrow, 6), std::string("caf\xC3\xA9\0\0", 7));
}

TEST(ConvertToNarrow, ByteOrderMarkAnywhereSwitchesToUtf8) {
  char* narrow = nullptr;
  ASSERT_EQ(Convert(kCp1252, narrow, u"\u00e9\uFEFF", 0, true), 6u);
  EXPECT_EQ(Take(narrow, 6), std::string("\xC3\xA9\xEF\xBB\xBF\0\0", 7));

  ASSERT_EQ(Convert(kCp1252, narrow, u"\uFEFF\u00e9", 0, true), 6u);
  EXPECT_EQ(Take(narrow, 6), std::string("\xEF\xBB\xBF\xC3\xA9\0\0", 7));

  // Without the flag the text stays in the holder's code page.
  uint32_t count = Convert(kCp1252, narrow, u"\u00e9\uFEFF", 0, false);
  ASSERT_GT(count, 0u);
  std::string text = Take(narrow, count);
  EXPECT_EQ(text[0], '\xE9');
  EXPECT_EQ(text.find("\xEF\xBB\xBF"), std::string::npos);

  // A mark beyond the given length does not count.
  ASSERT_EQ(Convert(kCp1252, narrow, u"\u00e9\uFEFF", 1, true), 1u);
  EXPECT_EQ(Take(narrow, 1), std::string("\xE9\0", 2));
}

TEST(ConvertToNarrow, LoneSurrogatesBecomeReplacementCharacters) {
  char* narrow = nullptr;
  const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00, 0};
  uint32_t count = Convert(kUtf8, narrow, lone, 0);
  ASSERT_EQ(count, 9u);
  EXPECT_EQ(Take(narrow, count), std::string("a\xEF\xBF\xBD" "b\xEF\xBF\xBD\0\0", 10));
}

TEST(StrUtil, OwnsItsLastSuccessfulResult) {
  StrUtil<char16_t, char> to_wide(1252);
  EXPECT_EQ(to_wide.Result(), nullptr);
  ASSERT_EQ(to_wide.Convert("ab"), 3u);
  EXPECT_EQ(std::u16string(to_wide.Result()), u"ab");
  // A failed conversion keeps the previous result.
  EXPECT_EQ(to_wide.Convert(nullptr), 0u);
  EXPECT_EQ(std::u16string(to_wide.Result()), u"ab");
  ASSERT_EQ(to_wide.Convert("xyz", 1), 1u);
  EXPECT_EQ(std::u16string(to_wide.Result()), u"x");

  std::unique_ptr<char16_t[]> kept(to_wide.Release());
  EXPECT_EQ(to_wide.Result(), nullptr);
  EXPECT_EQ(std::u16string(kept.get()), u"x");

  StrUtil<char, char16_t> to_narrow;  // the process's ANSI code page
  EXPECT_EQ(to_narrow.CodePage(), 3);
  ASSERT_EQ(to_narrow.Convert(u"\uFEFFok", 0, true), 6u);
  EXPECT_EQ(std::string(to_narrow.Result()), "\xEF\xBB\xBFok");

  StrUtil<char16_t, char16_t> wide_copy(65001);
  ASSERT_EQ(wide_copy.Convert(u"abc", 2), 2u);
  EXPECT_EQ(std::u16string(wide_copy.Result()), u"ab");

  StrUtil<char, char> narrow_copy(65001);
  ASSERT_EQ(narrow_copy.Convert("abc"), 4u);
  EXPECT_EQ(std::string(narrow_copy.Result()), "abc");
}

}  // namespace
