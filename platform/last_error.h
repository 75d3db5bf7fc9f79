// The last error of a failed platform call: one code per thread, as the desktop platform
// keeps it. Callers that need to tell one failure from another (a read at the end of a
// file, say) set and read it here; a call that succeeds does not clear it.
//
// The codes keep the desktop platform's numbers, because callers compare against them.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr uint32_t ERROR_SUCCESS = 0;
inline constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
inline constexpr uint32_t ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr uint32_t ERROR_INVALID_HANDLE = 6;
inline constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr uint32_t ERROR_HANDLE_EOF = 38;  // a read at the end of a file
inline constexpr uint32_t ERROR_HANDLE_DISK_FULL = 39;
inline constexpr uint32_t ERROR_FILE_EXISTS = 80;
inline constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr uint32_t ERROR_DISK_FULL = 112;
inline constexpr uint32_t ERROR_MOD_NOT_FOUND = 126;   // a library that cannot be loaded
inline constexpr uint32_t ERROR_PROC_NOT_FOUND = 127;  // an entry point the library lacks
inline constexpr uint32_t ERROR_NEGATIVE_SEEK = 131;
inline constexpr uint32_t ERROR_ALREADY_EXISTS = 183;
inline constexpr uint32_t ERROR_BAD_EXE_FORMAT = 193;
inline constexpr uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr uint32_t ERROR_MORE_DATA = 234;
inline constexpr uint32_t ERROR_IO_DEVICE = 1117;
inline constexpr uint32_t ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
inline constexpr uint32_t ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

// The calling thread's last error; ERROR_SUCCESS until something sets it.
uint32_t GetLastError();
void SetLastError(uint32_t code);

// The code that stands for a POSIX errno value (ERROR_IO_DEVICE for those without one
// of their own).
uint32_t LastErrorFromErrno(int errno_value);

// SetLastError(LastErrorFromErrno(errno)).
void SetLastErrorFromErrno();

}  // namespace platform
