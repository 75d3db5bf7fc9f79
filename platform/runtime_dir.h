// The user's private runtime folder: where the service's endpoint socket, its log and
// start lock, and the user's named objects (shared_memory.h, mutex.h) live. Every process
// of one user must find the same folder whatever its environment (a login session, a
// cron job, a print filter), and no other user may create names in it.
//
// The folder of the effective user <uid>:
//   1. $BIDI_RPC_DIR, when set and not empty;
//   2. else /run/user/<uid>/bidi, when /run/user/<uid> is a directory (not a link) owned by
//      the user and writable by nobody else: the login manager's folder of the user, which
//      exists while the user has a session (or lingers);
//   3. else /tmp/bidi-<uid>.
// $XDG_RUNTIME_DIR is not consulted: processes that lack it (cron, print filters) would
// otherwise look somewhere else than those that have it. $BIDI_RUN_USER_ROOT replaces
// /run/user in rule 2 (tests point it at a scratch folder).
//
// The folder itself must be a directory (not a link) owned by the user with no access for
// group or others (it is created so, mode 0700, when missing and its parent exists).
// Anything else is refused with a one-line problem that names the path and says what to
// do: in a shared parent such as /tmp another user may have taken the name first, and a
// folder that is not ours would let that user put files where ours are expected.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform {

// The folder's path by the rules above, for the environment's values (null or empty for
// an unset variable), the folder of the users' runtime folders (/run/user) and uid. Rule
// 2's test looks at the file system.
std::string RuntimeDirectoryPathFor(const char* configured, const std::string& run_user_root,
                                    uid_t uid);
// The same for this process: its environment and effective user. Nothing is created.
std::string RuntimeDirectoryPath();

// Opens the folder as a directory descriptor (close-on-exec), creating it first when it
// is missing. Returns the descriptor, or -1 with *problem set to a one-line text that names
// the path and says what to do (errno is kept from the failing step, EACCES for a folder of
// another user or one open to others). *path is the folder's path in either case.
int OpenRuntimeDirectory(std::string* path, std::string* problem);

// The same for folder name below the directory open as parent_fd (path names it for the
// problem text): created mode 0700 when missing, refused unless it is a directory of the
// user with no access for group or others.
int OpenPrivateSubdirectory(int parent_fd, const std::string& parent_path, const char* name,
                            std::string* problem);

// Only the check: a one-line problem with the folder at path (as above), empty when it is
// usable or missing.
std::string RuntimeDirectoryProblem(const std::string& path);

}  // namespace platform
