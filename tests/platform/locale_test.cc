/*
 * Compares LocaleDefaultAnsiCodePage with recorded sample rows, then tries buffers that are too
 * small or null. The function writes the code page as NUL-terminated UTF-16 digits and returns the
 * number of characters with the NUL, or 0 on failure.
 */
#include "platform/locale.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support_lib/test_data.h"

namespace {

// Every "acp" row of the platform samples: code, language identifier, code page, and the
// number of characters the platform wrote (NUL included).
TEST(LocaleDefaultAnsiCodePage, MatchesPlatformSamples) {
  std::istringstream samples(bidi_test::ReadDataFile("platform-samples.tsv"));
  std::string line;
  int rows = 0;
  while (std::getline(samples, line)) {
    std::vector<std::string> cells;
    std::istringstream fields(line);
    for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
    if (cells.empty() || cells[0] != "acp") continue;
    ASSERT_EQ(cells.size(), 5u) << line;
    auto langId = static_cast<uint16_t>(std::stoul(cells[2], nullptr, 16));
    char16_t buffer[10];
    int written = platform::LocaleDefaultAnsiCodePage(langId, buffer, 10);
    EXPECT_EQ(written, std::stoi(cells[4])) << line;
    EXPECT_EQ(std::u16string(buffer), std::u16string(cells[3].begin(), cells[3].end())) << line;
    ++rows;
  }
  // The fixed count keeps the test from passing when the file yields no matching rows.
  EXPECT_EQ(rows, 18);
}

TEST(LocaleDefaultAnsiCodePage, FailsForSmallBuffer) {
  char16_t buffer[10] = {u'x'};
  // Code page 1252 needs 5 characters with its NUL, so 4 are too few, while 932 fits exactly into
  // 4.
  EXPECT_EQ(platform::LocaleDefaultAnsiCodePage(0x0409, buffer, 4), 0);
  EXPECT_EQ(platform::LocaleDefaultAnsiCodePage(0x0409, nullptr, 10), 0);
  EXPECT_EQ(platform::LocaleDefaultAnsiCodePage(0x0411, buffer, 4), 4);
  EXPECT_EQ(std::u16string(buffer), u"932");
}

}  // namespace
