/*
 * Cuts a path by scanning its text alone, without touching the file system, so drive, dir, fname
 * and ext joined in that order give back the input exactly.
 */
#include "platform/path.h"

namespace platform {
namespace {

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

}  // namespace

PathParts SplitPath(std::u16string_view path) {
  PathParts parts;
  if (path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == u':') {
    parts.drive = path.substr(0, 2);
    path.remove_prefix(2);
  }
  size_t name_start = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    if (IsSeparator(path[i])) name_start = i + 1;
  }
  parts.dir = path.substr(0, name_start);
  std::u16string_view name = path.substr(name_start);
  size_t dot = name.rfind(u'.');
  // Without a dot the cut falls at the end and ext stays empty, as for "a.b/c", whose only dot
  // lies in dir.
  if (dot == std::u16string_view::npos) dot = name.size();
  parts.fname = name.substr(0, dot);
  parts.ext = name.substr(dot);
  return parts;
}

}  // namespace platform
