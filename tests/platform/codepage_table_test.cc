// Every row of the platform's code-page tables (every single byte and lead/trail pair,
// every BMP unit of every table-driven code page) against the converters, both in counting
// mode and in filling mode.
#include <zlib.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "tests/support_lib/test_data.h"

namespace {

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

// "8140" -> {0x81, 0x40} into out (room for 2 bytes); the count, or 0 on a malformed cell.
size_t HexBytes(std::string_view hex, uint8_t* out) {
  if (hex.empty() || hex.size() > 4 || hex.size() % 2 != 0) return 0;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return 0;
    out[i / 2] = static_cast<uint8_t>(high * 16 + low);
  }
  return hex.size() / 2;
}

// One row: direction, code page, input and output, split on tabs.
struct Row {
  std::string_view cells[4];
  bool Parse(std::string_view line) {
    for (int i = 0; i < 4; ++i) {
      size_t tab = line.find('\t');
      if ((tab == std::string_view::npos) != (i == 3)) return false;
      cells[i] = line.substr(0, tab);
      line.remove_prefix(i == 3 ? line.size() : tab + 1);
    }
    return true;
  }
};

TEST(CodePageTables, EveryRowMatches) {
  const std::string text = ReadGzip(bidi_test::DataPath("codepage-tables.tsv.gz"));
  ASSERT_FALSE(text.empty());
  size_t rows = 0, mismatches = 0;
  size_t pos = 0;
  while (pos < text.size() && mismatches < 20) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;

    Row row;
    ASSERT_TRUE(row.Parse(line)) << line;
    int code_page = 0;
    std::from_chars(row.cells[1].data(), row.cells[1].data() + row.cells[1].size(), code_page);
    uint8_t input[2], output[2];
    const size_t input_len = HexBytes(row.cells[2], input);
    const size_t output_len = HexBytes(row.cells[3], output);
    ++rows;

    if (row.cells[0] == "mb") {
      ASSERT_TRUE(input_len > 0 && output_len == 2) << line;
      const char16_t expected = static_cast<char16_t>(output[0] << 8 | output[1]);
      const char* src = reinterpret_cast<const char*>(input);
      char16_t out[4] = {};
      size_t needed = platform::MultiByteToUtf16(code_page, src, input_len, nullptr, 0);
      size_t written = platform::MultiByteToUtf16(code_page, src, input_len, out, 4);
      if (needed != 1 || written != 1 || out[0] != expected) {
        ++mismatches;
        ADD_FAILURE() << line << ": needed " << needed << ", wrote " << written << ", first "
                      << std::hex << static_cast<unsigned>(out[0]);
      }
    } else {
      ASSERT_TRUE(row.cells[0] == "wc" && input_len == 2 && output_len > 0) << line;
      const char16_t unit = static_cast<char16_t>(input[0] << 8 | input[1]);
      char out[4] = {};
      size_t needed = platform::Utf16ToMultiByte(code_page, &unit, 1, nullptr, 0);
      size_t written = platform::Utf16ToMultiByte(code_page, &unit, 1, out, 4);
      if (needed != output_len || written != output_len || std::memcmp(out, output, output_len) != 0) {
        ++mismatches;
        ADD_FAILURE() << line << ": needed " << needed << ", wrote " << written;
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
  // 4 single-byte pages with 256 bytes, 932 with 60 lead bytes and 936, 949 and 950 with
  // 126, each lead with 192 trails; every page with 63487 BMP units.
  EXPECT_EQ(rows, 4u * 256 + 4u * 256 + (60u + 3 * 126) * 192 + 8u * 63487);
}

}  // namespace
