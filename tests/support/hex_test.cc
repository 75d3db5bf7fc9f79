/*
 * Checks the conversions between bytes and UTF-16 hex digits, and the test for characters that can
 * stand unescaped in a PostScript string. Both conversions return the length needed when given no
 * buffer, and 0 when the capacity is too small. Marker values around the outputs reveal writes
 * that should not happen.
 */
#include "support/hex.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ps_literal.h"

namespace {

using support::BytesToHex;
using support::HexToBytes;

TEST(BytesToHex, UpperCaseHighNibbleFirstWithoutTerminator) {
  const uint8_t bytes[] = {0x00, 0x9F, 0xA0, 0xFF};
  char16_t out[9];
  std::fill(std::begin(out), std::end(out), u'#');
  EXPECT_EQ(BytesToHex(bytes, 4, nullptr, 0), 8u);
  EXPECT_EQ(BytesToHex(bytes, 4, out, 8), 8u);
  EXPECT_EQ(std::u16string(out, 8), u"009FA0FF");
  // The ninth unit keeps its marker, so no terminator was added after the eight digits.
  EXPECT_EQ(out[8], u'#');
}

TEST(BytesToHex, RefusesEmptyInputAndShortCapacity) {
  const uint8_t bytes[] = {0x12, 0x34};
  char16_t out[4] = {u'#', u'#', u'#', u'#'};
  EXPECT_EQ(BytesToHex(bytes, 0, out, 4), 0u);
  EXPECT_EQ(BytesToHex(bytes, 2, out, 3), 0u);
  EXPECT_EQ(out[0], u'#');
  // Twice this count wraps to 0 in size_t, so the refusal has to come before the multiplication.
  EXPECT_EQ(BytesToHex(bytes, SIZE_MAX / 2 + 1, nullptr, 0), 0u);  // 2n would wrap
}

TEST(HexToBytes, DecodesPairsLeniently) {
  struct Case {
    const char16_t* text;
    std::vector<uint8_t> bytes;
  };
  // Characters outside the hex digits are computed, not rejected. "GZ" gives 0x10 * 16 + 0x23 =
  // 291, which is 0x23 modulo 256. A space goes by the letter rule, 0x20 - 0x37 = -23, and -23 *
  // 16 = -368 becomes 0x90.
  const Case cases[] = {
      {u"0a1B", {0x0A, 0x1B}},
      {u"ABC", {0xAB}},  // an odd last digit is ignored
      {u"", {}},
      {u"ff00", {0xFF, 0x00}},
      {u"GZ", {(0x10 * 16 + 0x23) % 256}},            // letters beyond F keep their code - 0x37
      {u" 0", {static_cast<uint8_t>(-23 * 16)}},  // below '0' the value wraps modulo 256
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    EXPECT_EQ(HexToBytes(c.text, nullptr, 0), c.bytes.size());
    // One byte more than needed, kept at 0xEE to catch a write past the given capacity.
    std::vector<uint8_t> out(c.bytes.size() + 1, 0xEE);
    EXPECT_EQ(HexToBytes(c.text, out.data(), c.bytes.size()), c.bytes.size());
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end() - 1), c.bytes);
    EXPECT_EQ(out.back(), 0xEE);
  }
}

TEST(HexToBytes, ShortCapacityWritesNothing) {
  uint8_t out[2] = {0xEE, 0xEE};
  EXPECT_EQ(HexToBytes(u"0A1B", out, 1), 0u);
  EXPECT_EQ(out[0], 0xEE);
  EXPECT_EQ(HexToBytes(nullptr, out, 2), 0u);
}

TEST(Hex, EveryByteSurvivesTheRoundTrip) {
  std::vector<uint8_t> bytes(256);
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>(i);
  std::u16string text(512, u'\0');
  ASSERT_EQ(BytesToHex(bytes.data(), bytes.size(), text.data(), text.size()), 512u);
  std::vector<uint8_t> back(256);
  ASSERT_EQ(HexToBytes(text.c_str(), back.data(), back.size()), 256u);
  EXPECT_EQ(back, bytes);
  // Lower-case text decodes to the same bytes.
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'F') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  ASSERT_EQ(HexToBytes(text.c_str(), back.data(), back.size()), 256u);
  EXPECT_EQ(back, bytes);
}

TEST(IsPSLiteralChar, PrintableAsciiExceptParenthesesAndBackslash) {
  int accepted = 0;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would not
  // end.
  for (int c = 0; c < 256; ++c) {
    bool expected = c >= 0x20 && c <= 0x7E && c != '(' && c != ')' && c != '\\';
    EXPECT_EQ(support::IsPSLiteralChar(static_cast<unsigned char>(c)), expected) << c;
    accepted += expected;
  }
  // 0x20 to 0x7E are 95 characters, less the two parentheses and the backslash.
  EXPECT_EQ(accepted, 92);
  EXPECT_TRUE(support::IsPSLiteralChar(' '));
  EXPECT_TRUE(support::IsPSLiteralChar('~'));
  for (unsigned char c : {'(', ')', '\\', '\t', '\x7F', '\xA9'}) {
    EXPECT_FALSE(support::IsPSLiteralChar(c)) << int(c);
  }
}

}  // namespace
