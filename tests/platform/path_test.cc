#include "platform/path.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support_lib/test_data.h"

namespace {

std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// "drive=[C:]" -> "C:"
std::u16string Field(const std::string& cell) {
  size_t open = cell.find('[');
  size_t close = cell.rfind(']');
  return Widen(cell.substr(open + 1, close - open - 1));
}

// Every "split" row of the platform samples: path, then drive, dir, fname and ext.
TEST(SplitPath, MatchesPlatformSamples) {
  std::istringstream samples(bidi_test::ReadDataFile("platform-samples.tsv"));
  std::string line;
  int rows = 0;
  while (std::getline(samples, line)) {
    std::vector<std::string> cells;
    std::istringstream fields(line);
    for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
    if (cells.empty() || cells[0] != "split") continue;
    ASSERT_EQ(cells.size(), 6u) << line;
    platform::PathParts parts = platform::SplitPath(Widen(cells[1]));
    EXPECT_EQ(parts.drive, Field(cells[2])) << line;
    EXPECT_EQ(parts.dir, Field(cells[3])) << line;
    EXPECT_EQ(parts.fname, Field(cells[4])) << line;
    EXPECT_EQ(parts.ext, Field(cells[5])) << line;
    ++rows;
  }
  EXPECT_EQ(rows, 11);
}

TEST(SplitPath, EmptyAndSeparatorOnly) {
  EXPECT_EQ(platform::SplitPath(u"").fname, u"");
  platform::PathParts root = platform::SplitPath(u"/");
  EXPECT_EQ(root.dir, u"/");
  EXPECT_EQ(root.fname, u"");
  // A colon that does not follow a lone leading letter is part of the name.
  EXPECT_EQ(platform::SplitPath(u"ab:c").drive, u"");
}

}  // namespace
