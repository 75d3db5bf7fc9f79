// Where the tests find their fixtures: the folder named by BIDI_TEST_DATA, which CTest
// sets to the source tree's tests/data.
#pragma once

#include <string>

namespace bidi_test {

// Full path of a fixture file below tests/data.
std::string DataPath(const std::string& relative);

// Reads a whole fixture file; fails the current test when it cannot be read.
std::string ReadDataFile(const std::string& relative);

}  // namespace bidi_test
