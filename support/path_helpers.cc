/*
 * Splits a UTF-16 path with platform::SplitPath, then either returns the file name alone in a
 * newly allocated string or joins drive, directory and name to another extension in the caller's
 * buffer.
 */
#include "support/path_helpers.h"

#include <algorithm>
#include <string>

#include "platform/path.h"
#include "support/format.h"

namespace support {

char16_t* GetBaseName(const char16_t* path) {
  if (path == nullptr) return nullptr;
  platform::PathParts parts = platform::SplitPath(path);
  if (parts.fname.size() > kMaxPathPart) return nullptr;
  return FormatAlloc(u"%s", parts.fname.c_str());
}

bool ReplaceExtension(char16_t* out, size_t out_cap, const char16_t* src, const char16_t* ext) {
  if (out == nullptr || out_cap == 0) return false;
  // Emptied before the remaining checks, so a later failure leaves a terminated string.
  out[0] = u'\0';
  if (src == nullptr) return false;
  platform::PathParts parts = platform::SplitPath(src);
  if (parts.dir.size() > kMaxPathPart || parts.fname.size() > kMaxPathPart) return false;

  std::u16string joined = parts.drive + parts.dir + parts.fname;
  if (ext != nullptr && ext[0] != u'\0') {
    if (ext[0] != u'.') joined += u'.';
    joined += ext;
  }
  // The size leaves out the terminator, so equality already fails: 8 characters need an out_cap of
  // 9.
  if (joined.size() >= out_cap) return false;
  std::copy(joined.begin(), joined.end(), out);
  out[joined.size()] = u'\0';
  return true;
}

}  // namespace support
