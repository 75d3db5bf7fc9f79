// Path helpers on UTF-16 paths, with the platform's splitting rules (platform/path.h):
// the base name of a printer description and the path of a file beside it.
#pragma once

#include <cstddef>

namespace support {

// The longest directory or file-name part the helpers accept: the platform's 256-character
// part buffers, terminator included.
inline constexpr size_t kMaxPathPart = 255;

// The file name of path without directory and extension, as a new[] string (release with
// delete[]). Null for a null path or a file name longer than kMaxPathPart.
char16_t* GetBaseName(const char16_t* path);

// Writes src with its extension replaced by ext (".LAN"; a missing leading dot is added,
// a null ext drops the extension) into out, which holds out_cap characters. Fails (false,
// out empty if out_cap allows) for a null out or src, a directory or file name longer than
// kMaxPathPart, or a result that does not fit out_cap with its NUL.
bool ReplaceExtension(char16_t* out, size_t out_cap, const char16_t* src, const char16_t* ext);

}  // namespace support
