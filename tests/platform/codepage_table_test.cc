// Every row of the platform's code-page tables (every single byte and lead/trail pair,
// every BMP unit of every table-driven code page) against the converters, both in counting
// mode and in filling mode.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "tests/support_lib/test_data.h"

namespace {

// A file that cannot be opened yields an empty string, which the test rejects before parsing.
// gzread returns 0 at the end and -1 on an error; both end the loop, so a damaged file yields the
// text read up to there and shows up in the final row count.
std::string ReadGzip(const std::string& path) {
  std::string text;
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) return text;
  char chunk[1 << 16];
  int got;
  while ((got = gzread(file, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(got));
  gzclose(file);
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "8140" -> {0x81, 0x40}; empty on a malformed cell.
std::string HexBytes(std::string_view hex) {
  std::string bytes;
  if (hex.size() % 2 != 0) return {};
  for (size_t i = 0; i < hex.size(); i += 2) {
    int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return {};
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

// "30FB" -> 0x30FB.
char16_t HexUnit(std::string_view hex) {
  // Each byte goes through uint8_t because char may be signed: 0xFB would otherwise widen to a
  // negative int and overwrite the high byte 0x30 in the OR. A cell that is not exactly two bytes
  // gives 0.
  std::string bytes = HexBytes(hex);
  return bytes.size() == 2 ? static_cast<char16_t>(static_cast<uint8_t>(bytes[0]) << 8 |
                                                   static_cast<uint8_t>(bytes[1]))
                           : 0;
}

TEST(CodePageTables, EveryRowMatches) {
  const std::string text = ReadGzip(bidi_test::DataPath("codepage-tables.tsv.gz"));
  ASSERT_FALSE(text.empty());
  size_t rows = 0, mismatches = 0;
  size_t pos = 0;
  // Twenty mismatches end the scan, so one broken table does not flood the log.
  while (pos < text.size() && mismatches < 20) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;

    std::vector<std::string_view> cells;
    // Cuts at each tab and keeps empty cells. The last cell has no tab after it, so substr gets
    // npos and takes the rest of the line.
    for (size_t start = 0;;) {
      size_t tab = line.find('\t', start);
      cells.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    ASSERT_EQ(cells.size(), 4u) << line;
    const int code_page = std::stoi(std::string(cells[1]));
    ++rows;

    if (cells[0] == "mb") {
      const std::string input = HexBytes(cells[2]);
      const char16_t expected = HexUnit(cells[3]);
      ASSERT_FALSE(input.empty()) << line;
      // Room for four units where one is expected: a converter that produced two would report 2
      // here instead of failing for lack of space.
      char16_t out[4] = {};
      size_t needed = platform::MultiByteToUtf16(code_page, input.data(), input.size(), nullptr, 0);
      size_t written = platform::MultiByteToUtf16(code_page, input.data(), input.size(), out, 4);
      if (needed != 1 || written != 1 || out[0] != expected) {
        ++mismatches;
        ADD_FAILURE() << line << ": needed " << needed << ", wrote " << written << " first "
                      << std::hex << static_cast<unsigned>(out[0]);
      }
    } else {
      ASSERT_EQ(cells[0], "wc") << line;
      const char16_t input = HexUnit(cells[2]);
      const std::string expected = HexBytes(cells[3]);
      ASSERT_FALSE(expected.empty()) << line;
      char out[4] = {};
      size_t needed = platform::Utf16ToMultiByte(code_page, &input, 1, nullptr, 0);
      size_t written = platform::Utf16ToMultiByte(code_page, &input, 1, out, 4);
      // The expected length comes from the row; building the string from the written count
      // compares length and content at once, zero bytes included.
      if (needed != expected.size() || std::string(out, written) != expected) {
        ++mismatches;
        ADD_FAILURE() << line << ": needed " << needed << ", got " << std::string(out, written).size()
                      << " bytes";
      }
    }
  }
  // The total below is 594,040 rows, so a truncated archive falls short of it even when each row
  // read has matched.
  EXPECT_EQ(mismatches, 0u);
  // 4 single-byte pages with 256 bytes, 932 with 60 lead bytes and 936, 949 and 950 with
  // 126, each lead with 192 trails; every page with 63487 BMP units.
  EXPECT_EQ(rows, 4u * 256 + 4u * 256 + (60u + 3 * 126) * 192 + 8u * 63487);
}

}  // namespace
