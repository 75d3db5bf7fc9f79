#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "keys/feature_code.h"
#include "platform/codepage.h"

namespace {

using keys::EscapePSBytes;
using keys::FormatFeature;
using keys::SubstituteValue;

// The 8-bit and wide forms must agree; texts in these tests are ASCII, so the wide
// results are compared after narrowing each unit.
std::string Narrow(const std::u16string& wide) {
  std::string out;
  for (char16_t c : wide) out.push_back(static_cast<char>(c));
  return out;
}

std::u16string Widen(const std::string& text) {
  std::u16string out;
  for (unsigned char c : text) out.push_back(c);
  return out;
}

// Keyword and value share the block's first line: a CR or LF in them becomes a blank, so
// no value can start a comment line of its own. The code keeps its lines.
TEST(FormatFeatureTest, LineEndsInKeywordAndValueBecomeBlanks) {
  const std::string expected =
      "%%BeginFeature: *Note a)  %%EOF x\r\n  1\r\n2\r\n%%EndFeature\r\n";
  std::vector<char> out(200, '#');
  EXPECT_EQ(FormatFeature("*Note", "a)\r\n%%EOF\nx", "1\r\n2", out.data(), 200),
            expected.size() + 1);
  EXPECT_EQ(std::string(out.data()), expected);
  std::vector<char16_t> wide(200, u'#');
  EXPECT_EQ(FormatFeature(u"*Note", u"a)\r\n%%EOF\nx", u"1\r\n2", wide.data(), 200),
            expected.size() + 1);
  EXPECT_EQ(Narrow(wide.data()), expected);
  const std::string keyword = "%%BeginFeature: *A B x\r\n";
  EXPECT_EQ(FormatFeature("*A\nB", "x", "", out.data(), 200), 0u + keyword.size() +
            std::string("  %%EmptyOption\r\n%%EndFeature\r\n").size() + 1);
  EXPECT_EQ(std::string(out.data()).substr(0, keyword.size()), keyword);
}

TEST(FormatFeatureTest, WrapsCodeInAFeatureBlock) {
  const std::string expected =
      "%%BeginFeature: *Duplex None\r\n  <</Duplex false>> setpagedevice\r\n%%EndFeature\r\n";
  const char* code = "<</Duplex false>> setpagedevice";
  const uint32_t needed = 7 + 4 + 31 + 62;
  EXPECT_EQ(FormatFeature("*Duplex", "None", code, nullptr, 0), needed);

  std::vector<char> out(needed, '#');
  EXPECT_EQ(FormatFeature("*Duplex", "None", code, out.data(), needed), expected.size() + 1);
  EXPECT_EQ(std::string(out.data()), expected);

  std::vector<char16_t> wide(needed, u'#');
  EXPECT_EQ(FormatFeature(u"*Duplex", u"None", u"<</Duplex false>> setpagedevice", wide.data(),
                          needed),
            expected.size() + 1);
  EXPECT_EQ(Narrow(wide.data()), expected);
}

TEST(FormatFeatureTest, EmptyCodeGivesTheEmptyOptionBlock) {
  const std::string expected = "%%BeginFeature: *Tray Auto\r\n  %%EmptyOption\r\n%%EndFeature\r\n";
  for (const char* code : {static_cast<const char*>(nullptr), ""}) {
    char out[128];
    EXPECT_EQ(FormatFeature("*Tray", "Auto", code, out, sizeof out), expected.size() + 1);
    EXPECT_EQ(std::string(out), expected);
  }
  char16_t wide[128];
  EXPECT_EQ(FormatFeature(u"*Tray", u"Auto", u"", wide, 128), expected.size() + 1);
  EXPECT_EQ(Narrow(wide), expected);
}

TEST(FormatFeatureTest, RefusesMissingKeywordOrValueAndShortBuffers) {
  char out[128] = "untouched";
  EXPECT_EQ(FormatFeature("", "v", "c", out, sizeof out), 0u);
  EXPECT_EQ(FormatFeature(nullptr, "v", "c", out, sizeof out), 0u);
  EXPECT_EQ(FormatFeature("*K", nullptr, "c", out, sizeof out), 0u);
  // One unit below the figure: the figure comes back and nothing is written.
  const uint32_t needed = 2 + 1 + 1 + 62;
  EXPECT_EQ(FormatFeature("*K", "v", "c", out, needed - 1), needed);
  EXPECT_EQ(std::string(out), "untouched");
  // An empty value is allowed.
  EXPECT_EQ(FormatFeature("*K", "", "c", out, sizeof out), 37u + 2 + 0 + 1 + 1);
  EXPECT_EQ(std::string(out), "%%BeginFeature: *K \r\n  c\r\n%%EndFeature\r\n");
}

struct SubstCase {
  const char* templ;
  const char* value;
  bool escape;
  const char* expected;
  uint32_t result;  // the size answer (equal with and without a buffer)
};

class SubstituteValueTest : public ::testing::TestWithParam<SubstCase> {};

TEST_P(SubstituteValueTest, ReplacesEveryPlaceholder) {
  const SubstCase& c = GetParam();
  EXPECT_EQ(SubstituteValue("Key", c.value, c.templ, nullptr, 0, c.escape), c.result);
  std::vector<char> out(c.result, '#');
  EXPECT_EQ(SubstituteValue("Key", c.value, c.templ, out.data(), c.result, c.escape), c.result);
  EXPECT_EQ(std::string(out.data()), c.expected);

  std::vector<char16_t> wide(c.result, u'#');
  const std::u16string value = Widen(c.value);
  EXPECT_EQ(SubstituteValue(u"Key", value.c_str(), Widen(c.templ).c_str(), wide.data(), c.result,
                            c.escape),
            c.result);
  EXPECT_EQ(Narrow(wide.data()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Templates, SubstituteValueTest,
    ::testing::Values(
        SubstCase{"a <Key> b <Key> c", "1", false, "a 1 b 1 c", 10},
        SubstCase{"<Key>", "150", false, "150", 4},
        SubstCase{"<Key><Key>", "12", false, "1212", 5},
        SubstCase{"no placeholder", "1", false, "no placeholder", 15},
        SubstCase{"", "1", false, "", 1},
        SubstCase{"a<Key>b", "", false, "ab", 3},
        // A "<" that does not open the placeholder makes the search skip the unit after
        // it, so a second "<" right behind the first is never seen.
        SubstCase{"<Kex><Key>", "1", false, "<Kex>1", 7},
        SubstCase{"<K<Key>", "1", false, "<K1", 4},
        SubstCase{"<<Key>", "1", false, "<<Key>", 7},
        SubstCase{"<Key", "1", false, "<Key", 5},
        SubstCase{"x<", "1", false, "x<", 3},
        SubstCase{"<Key >", "1", false, "<Key >", 7},
        // Escaped values: octal escapes, and each occurrence counts one unit more.
        SubstCase{"(<Key>) show", "a(b)", true, "(a\\050b\\051) show", 19},
        SubstCase{"<Key>|<Key>", "\\", true, "\\134|\\134", 12},
        SubstCase{"[<Key>]", "", true, "[]", 3},
        SubstCase{"[<Key>]", "plain", true, "[plain]", 9}));

TEST(SubstituteValueEdgeTest, ShortBufferGivesZero) {
  // "a<Key>b" with "1" needs 4.
  for (uint32_t size : {0u, 1u, 2u, 3u}) {
    char out[8];
    EXPECT_EQ(SubstituteValue("Key", "1", "a<Key>b", out, size, false), 0u) << size;
  }
  char out[8];
  EXPECT_EQ(SubstituteValue("Key", "1", "a<Key>b", out, 4, false), 4u);
  EXPECT_STREQ(out, "a1b");
}

TEST(SubstituteValueEdgeTest, NullArguments) {
  char out[8];
  EXPECT_EQ(SubstituteValue(nullptr, "1", "<Key>", out, 8, false), 0u);
  EXPECT_EQ(SubstituteValue("Key", "1", nullptr, out, 8, false), 0u);
  EXPECT_EQ(SubstituteValue("Key", nullptr, "a<Key>b", out, 8, false), 3u);
  EXPECT_STREQ(out, "ab");
}

// The wide form makes the value 8-bit in the thread's ANSI code page before escaping it,
// or in UTF-8 when it holds a byte-order mark.
TEST(SubstituteValueEdgeTest, WideEscapeConvertsToAnsiOrUtf8) {
  if (platform::AnsiCodePage() != 1252) GTEST_SKIP() << "needs ANSI code page 1252";
  char16_t out[64];
  EXPECT_EQ(SubstituteValue(u"V", u"caf\u00E9", u"(<V>)", out, 64, true), 1u + 8 + 1 + 1);
  EXPECT_EQ(std::u16string(out), u"(caf\\351)");
  EXPECT_EQ(SubstituteValue(u"V", u"\uFEFF\u00E9", u"<V>", out, 64, true), 20u + 1 + 1);
  EXPECT_EQ(std::u16string(out), u"\\357\\273\\277\\303\\251");
  // Without escape the wide value is copied as it is.
  EXPECT_EQ(SubstituteValue(u"V", u"caf\u00E9", u"(<V>)", out, 64, false), 7u);
  EXPECT_EQ(std::u16string(out), u"(caf\u00E9)");
}

struct EscapeCase {
  std::string bytes;
  uint32_t size;         // room given
  std::string expected;  // what is written (NUL excluded)
  uint32_t result;
  bool terminated;
};

class EscapePSBytesTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapePSBytesTest, EscapesWhatFits) {
  const EscapeCase& c = GetParam();
  const auto length = static_cast<uint32_t>(c.bytes.size());
  std::vector<char> out(c.size + 1, '#');
  EXPECT_EQ(EscapePSBytes(c.bytes.data(), length, out.data(), c.size), c.result);
  EXPECT_EQ(std::string(out.data(), c.expected.size()), c.expected);
  EXPECT_EQ(out[c.expected.size()], c.terminated ? '\0' : '#');

  std::vector<char16_t> wide(c.size + 1, u'#');
  EXPECT_EQ(EscapePSBytes(c.bytes.data(), length, wide.data(), c.size), c.result);
  EXPECT_EQ(std::u16string(wide.data(), c.expected.size()), Widen(c.expected));
  EXPECT_EQ(wide[c.expected.size()], c.terminated ? u'\0' : u'#');
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, EscapePSBytesTest,
    ::testing::Values(
        EscapeCase{"a(b)", 20, "a\\050b\\051", 11, true},
        EscapeCase{"\xE9", 5, "\\351", 5, true},
        EscapeCase{"\\", 5, "\\134", 5, true},
        EscapeCase{std::string("\0\t\x7F~ ", 5), 20, "\\000\\011\\177~ ", 15, true},
        EscapeCase{"", 1, "", 1, true},
        // Everything written but no unit left for the NUL: the answer is the size.
        EscapeCase{"a(b)", 10, "a\\050b\\051", 10, false},
        // An escape is written only whole.
        EscapeCase{"a(b)", 4, "a", 4, false},
        EscapeCase{"a(b)", 5, "a\\050", 5, false},
        EscapeCase{"a(b)", 0, "", 0, false}));

TEST(EscapePSBytesSizeTest, NullOutputGivesTheNeededSize) {
  EXPECT_EQ(EscapePSBytes("a(b)", 4, static_cast<char*>(nullptr), 0), 11u);
  EXPECT_EQ(EscapePSBytes("", 0, static_cast<char16_t*>(nullptr), 0), 1u);
  EXPECT_EQ(EscapePSBytes("\xFF\x80", 2, static_cast<char*>(nullptr), 0), 9u);
}

}  // namespace
