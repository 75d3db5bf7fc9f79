/*
 * Resolves fixture names against BIDI_TEST_DATA or, when that is unset, tests/data below the
 * working directory.
 */
#include "tests/support_lib/test_data.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace bidi_test {

std::string DataPath(const std::string& relative) {
  const char* root = std::getenv("BIDI_TEST_DATA");
  std::string base = root != nullptr ? root : "tests/data";
  return base + "/" + relative;
}

std::string ReadDataFile(const std::string& relative) {
  std::ifstream in(DataPath(relative), std::ios::binary);
  // A missing file fails the test but does not stop it; the caller gets an empty string.
  EXPECT_TRUE(in.good()) << "missing fixture " << DataPath(relative);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace bidi_test
