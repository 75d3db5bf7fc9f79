#include "platform/codepage.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support_lib/test_data.h"

namespace {

using platform::MultiByteToUtf16;
using platform::Utf16ToMultiByte;

// Splits on sep, dropping empty pieces.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> pieces;
  std::istringstream in(text);
  for (std::string piece; std::getline(in, piece, sep);) {
    if (!piece.empty()) pieces.push_back(piece);
  }
  return pieces;
}

// "C3A9" -> "\xC3\xA9"
std::string Bytes(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// "3042 3044 " -> u"\u3042\u3044"
std::u16string Units(const std::string& hex_list) {
  std::u16string units;
  for (const std::string& hex : Split(hex_list, ' ')) {
    units.push_back(static_cast<char16_t>(std::stoi(hex, nullptr, 16)));
  }
  return units;
}

// Converts through the counting call and then the filling call with exactly that room,
// the way the string converters use these functions.
std::u16string ToUtf16(int code_page, const std::string& bytes) {
  size_t needed = MultiByteToUtf16(code_page, bytes.data(), bytes.size(), nullptr, 0);
  std::u16string out(needed, u'\0');
  size_t written = MultiByteToUtf16(code_page, bytes.data(), bytes.size(), out.data(), needed);
  EXPECT_EQ(written, needed);
  return out;
}

std::string ToBytes(int code_page, const std::u16string& units) {
  size_t needed = Utf16ToMultiByte(code_page, units.data(), units.size(), nullptr, 0);
  std::string out(needed, '\0');
  size_t written = Utf16ToMultiByte(code_page, units.data(), units.size(), out.data(), needed);
  EXPECT_EQ(written, needed);
  return out;
}

// The rows of platform-samples.tsv whose first cell is kind, split on tabs.
std::vector<std::vector<std::string>> SampleRows(const std::string& kind) {
  std::vector<std::vector<std::string>> rows;
  for (std::string line : Split(bidi_test::ReadDataFile("platform-samples.tsv"), '\n')) {
    if (line.back() == '\r') line.pop_back();
    std::vector<std::string> cells;
    std::istringstream in(line);
    for (std::string cell; std::getline(in, cell, '\t');) cells.push_back(cell);
    if (!cells.empty() && cells[0] == kind) rows.push_back(cells);
  }
  return rows;
}

// Lone lead bytes, lead bytes before invalid trails, the 932 vendor extensions, invalid
// UTF-8 and the bytes that 1252 leaves undefined.
TEST(CodePageSamples, MultiByteToUtf16) {
  auto rows = SampleRows("mb2wc");
  ASSERT_EQ(rows.size(), 20u);
  for (const auto& row : rows) {
    ASSERT_GE(row.size(), 4u);
    EXPECT_EQ(ToUtf16(std::stoi(row[1]), Bytes(row[2])), Units(row[3])) << row.back();
  }
}

// The samples were converted with their terminating NUL, which shows as the final 00.
TEST(CodePageSamples, Utf16ToMultiByte) {
  auto rows = SampleRows("wc2mb");
  ASSERT_EQ(rows.size(), 9u);
  for (const auto& row : rows) {
    ASSERT_GE(row.size(), 4u);
    std::u16string input = Units(row[2]);
    input.push_back(u'\0');
    EXPECT_EQ(ToBytes(std::stoi(row[1]), input), Bytes(row[3])) << row.back();
  }
}

// All 256 bytes of each single-byte page in one call.
TEST(CodePageSamples, SingleByteTables) {
  auto rows = SampleRows("mb2wc_table");
  ASSERT_EQ(rows.size(), 4u);
  std::string all_bytes;
  for (int b = 0; b < 256; ++b) all_bytes.push_back(static_cast<char>(b));
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 3u);
    EXPECT_EQ(ToUtf16(std::stoi(row[1]), all_bytes), Units(row[2])) << row[1];
  }
}

// Best-fit and unmappable characters of the single-byte pages: "unit=byte" pairs.
TEST(CodePageSamples, SingleByteBestFit) {
  auto rows = SampleRows("wc2mb_sample");
  ASSERT_EQ(rows.size(), 4u);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 3u);
    std::u16string input;
    std::string expected;
    for (const std::string& pair : Split(row[2], ' ')) {
      ASSERT_EQ(pair.size(), 7u) << pair;
      input += Units(pair.substr(0, 4));
      expected += Bytes(pair.substr(5, 2));
    }
    EXPECT_EQ(ToBytes(std::stoi(row[1]), input), expected) << row[1];
  }
}

TEST(CodePage, Utf8RoundTripsEveryScalarValue) {
  std::u16string all;
  for (char32_t c = 1; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c < 0x10000) {
      all.push_back(static_cast<char16_t>(c));
    } else {
      all.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      all.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  std::string utf8 = ToBytes(platform::kCodePageUtf8, all);
  EXPECT_EQ(utf8.size(), 0x7Fu + 2 * 0x780 + 3 * (0x10000 - 0x800 - 0x800) + 4 * 0x100000);
  EXPECT_EQ(ToUtf16(platform::kCodePageUtf8, utf8), all);
}

// ASCII runs of every length up to a few blocks, ended by each kind of character that is
// not ASCII and followed by more ASCII: each direction gives what its pieces give alone.
TEST(CodePage, Utf8AsciiRunsOfEveryLength) {
  const std::u16string stops[] = {u"\u0080", u"\u00E9", u"\u20AC", u"\U0001F600"};
  for (size_t run = 0; run <= 40; ++run) {
    for (const std::u16string& stop : stops) {
      std::u16string ascii;
      for (size_t i = 0; i < run; ++i) ascii.push_back(static_cast<char16_t>(0x20 + i % 0x5F));
      const std::u16string text = ascii + stop + u"tail \x7F";
      const std::string expected = ToBytes(platform::kCodePageUtf8, ascii) +
                                   ToBytes(platform::kCodePageUtf8, stop) + "tail \x7F";
      SCOPED_TRACE(run);
      EXPECT_EQ(ToBytes(platform::kCodePageUtf8, text), expected);
      EXPECT_EQ(ToUtf16(platform::kCodePageUtf8, expected), text);
    }
  }
}

// Malformed UTF-8 beyond the samples: each case is the input and its units.
TEST(CodePage, MalformedUtf8) {
  const struct {
    const char* bytes;
    std::u16string units;
  } cases[] = {
      {"\xC0\x41\x42", u"\uFFFDAB"},           // a byte that starts nothing
      {"\xC3\x41", u"\uFFFDA"},                // cut short by a non-continuation
      {"\xE3\x81", u"\uFFFD"},                 // cut short by the end
      {"\xE3\x81\x41", u"\uFFFDA"},            // two bytes of three, then ASCII
      {"\xE0\x80\x80", u"\uFFFD\uFFFD"},       // overlong: lead and second byte, then a stray
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xF0\x9F\x98", u"\uFFFD"},             // three bytes of an emoji
      {"\x80\xBF", u"\uFFFD\uFFFD"},           // stray continuations
      {"\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xED\x9F\xBF", u"\uD7FF"},             // last unit before the surrogates
      {"\xEF\xBF\xBF", u"\uFFFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToUtf16(platform::kCodePageUtf8, c.bytes), c.units) << c.bytes;
  }
}

TEST(CodePage, LoneSurrogates) {
  EXPECT_EQ(ToBytes(platform::kCodePageUtf8, u"\xDC00\xD800" u"A\xD83D"),
            "\xEF\xBF\xBD\xEF\xBF\xBD" "A\xEF\xBF\xBD");
  // Outside UTF-8 every surrogate unit is unmappable, paired or not.
  EXPECT_EQ(ToBytes(1252, u"\xD83D\xDE00"), "??");
  EXPECT_EQ(ToBytes(932, u"\xD800"), "?");
}

// A lead byte takes the byte after it as its trail, whatever that byte is; only the last
// byte of the input stands alone.
TEST(CodePage, DoubleByteBoundaries) {
  EXPECT_EQ(ToUtf16(936, "\x81\x30" "A"), u"?A");
  EXPECT_EQ(ToUtf16(949, std::string("\xB0\x00", 2)), u"?");
  EXPECT_EQ(ToUtf16(932, std::string("\x82\x00" "A", 3)), u"\u30FBA");
  EXPECT_EQ(ToUtf16(950, "A\xA4"), u"A?");
  EXPECT_EQ(ToUtf16(932, "\x82\xA0\x82"), u"\u3042\u30FB");
  EXPECT_EQ(ToBytes(932, u"A\u3042\xFF71"), "A\x82\xA0\xB1");
}

TEST(CodePage, AnsiCodePageIsTheProcessSetting) {
  const int ansi = platform::AnsiCodePage();
  EXPECT_TRUE(platform::IsSupportedCodePage(ansi));
  EXPECT_NE(ansi, platform::kCodePageAnsi);
  const std::string bytes = "\x80\x82\xA0\xC4\xE3";
  EXPECT_EQ(ToUtf16(platform::kCodePageAnsi, bytes), ToUtf16(ansi, bytes));
  const std::u16string units = u"\u20AC\u00E9\u4F60\u0410";
  EXPECT_EQ(ToBytes(platform::kCodePageAnsi, units), ToBytes(ansi, units));
}

TEST(CodePage, AnsiCodePageFromEnvironmentValue) {
  const struct {
    const char* value;
    int code_page;
  } cases[] = {
      {nullptr, 1252}, {"", 1252},     {"932", 932},  {"65001", 65001}, {"1251", 1251},
      {"3", 1252},     {"437", 1252},  {" 932", 1252}, {"932 ", 1252},  {"0x3A4", 1252},
      {"-932", 1252},  {"99999999999999999999", 1252},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::AnsiCodePageFrom(c.value), c.code_page) << (c.value ? c.value : "null");
  }
}

// A fresh process with BIDI_ANSI_CODEPAGE set converts code page 3 with that page: the
// child is this test program again, running only the test below.
TEST(CodePage, AnsiCodePageComesFromTheEnvironment) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("BIDI_ANSI_CODEPAGE", "936", 1);
    setenv("BIDI_CODEPAGE_CHILD", "1", 1);
    execl("/proc/self/exe", "codepage_test",
          "--gtest_filter=CodePageChild.ConvertsCodePage3As936", nullptr);
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(CodePageChild, ConvertsCodePage3As936) {
  if (std::getenv("BIDI_CODEPAGE_CHILD") == nullptr) GTEST_SKIP() << "runs in a child only";
  EXPECT_EQ(platform::AnsiCodePage(), 936);
  EXPECT_EQ(ToUtf16(platform::kCodePageAnsi, "\xC4\xE3\xBA\xC3"), u"\u4F60\u597D");
  EXPECT_EQ(ToBytes(platform::kCodePageAnsi, u"\u20AC"), "\x80");
}

TEST(CodePage, UnsupportedCodePagesFail) {
  char16_t unit[4];
  char byte[4];
  for (int code_page : {0, 1, 2, 437, 1253, 20127, 65000, -1}) {
    EXPECT_FALSE(platform::IsSupportedCodePage(code_page)) << code_page;
    EXPECT_EQ(MultiByteToUtf16(code_page, "A", 1, nullptr, 0), 0u) << code_page;
    EXPECT_EQ(MultiByteToUtf16(code_page, "A", 1, unit, 4), 0u) << code_page;
    EXPECT_EQ(Utf16ToMultiByte(code_page, u"A", 1, nullptr, 0), 0u) << code_page;
    EXPECT_EQ(Utf16ToMultiByte(code_page, u"A", 1, byte, 4), 0u) << code_page;
  }
  for (int code_page : {3, 932, 936, 949, 950, 1250, 1251, 1252, 1254, 65001}) {
    EXPECT_TRUE(platform::IsSupportedCodePage(code_page)) << code_page;
  }
}

TEST(CodePage, EmptyOrMissingInputFails) {
  char16_t unit[4];
  char byte[4];
  EXPECT_EQ(MultiByteToUtf16(1252, "A", 0, unit, 4), 0u);
  EXPECT_EQ(MultiByteToUtf16(1252, nullptr, 5, unit, 4), 0u);
  EXPECT_EQ(Utf16ToMultiByte(65001, u"A", 0, byte, 4), 0u);
  EXPECT_EQ(Utf16ToMultiByte(65001, nullptr, 5, byte, 4), 0u);
}

// An output one unit too small fails for every kind of page, and nothing is written past
// the room given.
TEST(CodePage, OutputTooSmallFails) {
  for (int code_page : {1252, 932, 65001}) {
    const std::u16string units = u"a\u00E9\u3042\U0001F600";
    const std::string bytes = ToBytes(code_page, units);
    ASSERT_FALSE(bytes.empty());
    std::string out(bytes.size() + 1, '#');
    EXPECT_EQ(Utf16ToMultiByte(code_page, units.data(), units.size(), out.data(), bytes.size() - 1), 0u);
    EXPECT_EQ(out.substr(bytes.size() - 1), "##") << code_page;
    EXPECT_EQ(Utf16ToMultiByte(code_page, units.data(), units.size(), out.data(), 0), 0u);

    const std::u16string back = ToUtf16(code_page, bytes);
    std::u16string room(back.size() + 1, u'#');
    EXPECT_EQ(MultiByteToUtf16(code_page, bytes.data(), bytes.size(), room.data(), back.size() - 1), 0u);
    EXPECT_EQ(room.substr(back.size() - 1), u"##") << code_page;
    EXPECT_EQ(MultiByteToUtf16(code_page, bytes.data(), bytes.size(), room.data(), back.size()),
              back.size());
  }
}

// A length whose UTF-8 result could not be counted fails before any unit is read.
TEST(CodePage, HugeLengthFails) {
  const char16_t unit = u'A';
  const size_t huge = std::numeric_limits<size_t>::max() / 3 + 1;
  EXPECT_EQ(Utf16ToMultiByte(65001, &unit, huge, nullptr, 0), 0u);
  EXPECT_EQ(Utf16ToMultiByte(1252, &unit, std::numeric_limits<size_t>::max(), nullptr, 0), 0u);
}

}  // namespace
