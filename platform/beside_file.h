// Files that lie beside a printer description and are read or written on its behalf: its
// cache file and its extension module. Such a folder may be shared with other local users
// (a sticky folder such as /tmp), who can put a file under the name the service looks
// for. A file beside a description is therefore used only when it was made by someone
// who could have changed the description itself: its owner, root, or this process's own
// (effective) user. It must be a regular file, reached without a symbolic link, and it is
// judged on the descriptor that is then read (fstat), never on the name beforehand, so
// that no one can swap it between the test and the read.
//
// New files that hold what a description holds are created so that nobody whom the
// description's permissions exclude can open them at any moment, not even before the
// first byte is written.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file.h"

namespace platform {

// What is found under the name of a file beside a description.
enum class BesideFile {
  kUsable,        // a regular file of a trusted owner
  kAbsent,        // nothing under that name
  kSymbolicLink,  // a symbolic link, never followed
  kNotRegular,    // a directory, FIFO, device or socket
  kForeignOwner,  // owned by a user who is neither the description's owner, root nor us
  kUnreadable,    // there, but it cannot be opened or examined
};

// The facts of the file at a path (symbolic links followed) that decide how files beside
// it are judged and made.
struct FileFacts {
  bool regular = false;
  uint32_t owner = 0;
  uint32_t mode = 0;  // permission bits
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t modified = 0;  // seconds since 1970 (UTC)
  uint64_t size = 0;     // bytes
};

// False (with the last error set) when the file cannot be examined.
bool ExamineFile(const std::string& utf8_path, FileFacts* facts);

// Whether a file owned by owner may be trusted beside a description owned by
// description_owner: the same user, root, or this process's effective user.
bool IsTrustedOwner(uint32_t owner, uint32_t description_owner);

// Opens the file at utf8_path for reading when it is usable beside a description owned by
// description_owner (see above); opening never blocks on a FIFO and never follows a
// symbolic link in the last component. *state says what was found, *owner (when the file
// could be examined) whose it is, and *facts (when given) the facts of the file opened.
// kInvalidFileHandle unless *state is kUsable.
FileHandle OpenBesideFile(const std::string& utf8_path, uint32_t description_owner,
                          BesideFile* state, uint32_t* owner, FileFacts* facts = nullptr);

// The same judgement of the name without reading the file (lstat): whether a file about to
// be replaced under that name is one this process may replace. An unreadable but
// examinable file is judged by its owner.
BesideFile ExamineBesideFile(const std::string& utf8_path, uint32_t description_owner,
                             uint32_t* owner);

// Creates a new file for writing at utf8_path, failing when anything (a file or a symbolic
// link) has that name already. From its creation on, the file is open to no one whom the
// permission bits `mode` do not name: it is created with them (the umask narrows them
// further), and a folder's default ACL that widened them is undone on the descriptor
// before the handle is returned. kInvalidFileHandle (with the last error set) on failure.
FileHandle CreateNewFile(const std::string& utf8_path, uint32_t mode);

}  // namespace platform
