// Splitting a path into drive, directory, file name and extension with the rules of the
// desktop platform that printer-description paths come from: both '/' and '\' separate,
// a drive is a letter and a colon at the start, and the extension starts at the last dot
// of the file name (so ".hidden" is all extension and "x." has the extension ".").
#pragma once

#include <string>
#include <string_view>

namespace platform {

struct PathParts {
  std::u16string drive;  // "C:" or empty
  std::u16string dir;    // up to and including the last separator
  std::u16string fname;  // the file name without its extension
  std::u16string ext;    // from the last dot of the file name, dot included
};

PathParts SplitPath(std::u16string_view path);

}  // namespace platform
