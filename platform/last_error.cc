/*
 * Keeps one error code per thread, so no lock is needed and threads cannot overwrite each other's
 * code, and maps errno values onto it.
 */
#include "platform/last_error.h"

#include <cerrno>

namespace platform {

namespace {
thread_local uint32_t last_error = ERROR_SUCCESS;
}  // namespace

uint32_t GetLastError() { return last_error; }

void SetLastError(uint32_t code) { last_error = code; }

uint32_t LastErrorFromErrno(int errno_value) {
  switch (errno_value) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    // Several causes share this code; EISDIR, from opening a directory for writing, thus matches
    // what OpenFile reports for a directory opened read-only.
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    default:
      return ERROR_IO_DEVICE;
  }
}

// Call this straight after the failing call, as another library call may change errno.
void SetLastErrorFromErrno() { SetLastError(LastErrorFromErrno(errno)); }

}  // namespace platform
