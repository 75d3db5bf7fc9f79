/*
 * Builds the path of an included source, or gives none when a part or the whole is too long.
 */
#include "ppd/include_path.h"

#include "platform/path.h"

namespace PPDParser {
namespace {

bool PartsFit(const platform::PathParts& parts) {
  return parts.dir.size() <= kMaxPathComponent && parts.fname.size() <= kMaxPathComponent &&
         parts.ext.size() <= kMaxPathComponent;
}

}  // namespace

std::optional<std::u16string> MakeIncludePath(std::u16string_view value,
                                              std::u16string_view includer) {
  platform::PathParts parts = platform::SplitPath(value);
  if (!PartsFit(parts)) return std::nullopt;
  // The value a.ppd included from C:\ppd\b.ppd becomes C:\ppd\a.ppd; one with a directory, such as
  // sub\a.ppd, is used as it stands and not joined to the includer's.
  if (parts.drive.empty() && parts.dir.empty()) {
    platform::PathParts beside = platform::SplitPath(includer);
    if (!PartsFit(beside)) return std::nullopt;
    parts.drive = std::move(beside.drive);
    parts.dir = std::move(beside.dir);
  }
  std::u16string path = parts.drive + parts.dir + parts.fname + parts.ext;
  if (path.size() > kMaxIncludePath) return std::nullopt;
  return path;
}

}  // namespace PPDParser
