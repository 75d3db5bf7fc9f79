// Files, through POSIX descriptors, with the few open modes and the read/write/seek
// semantics that the desktop platform's callers rely on. Every failing call sets the
// thread's last error (platform/last_error.h).
//
// Paths are UTF-8. The sharing flags of the desktop platform have no POSIX counterpart
// and are not emulated.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

using FileHandle = int;
inline constexpr FileHandle kInvalidFileHandle = -1;

enum class FileOpenMode {
  kCreateForWrite,     // write only; created, or truncated when it exists
  kReadExisting,       // read only; must exist
  kReadWriteExisting,  // read and write; must exist
};

// The UTF-8 form of a UTF-16 path, for the calls below (lone surrogates become U+FFFD).
std::string Utf8Path(std::u16string_view path);
// The UTF-16 form of a UTF-8 path (invalid sequences become U+FFFD).
std::u16string Utf16Path(std::string_view path);

// Opens a regular file; anything else (a directory, a FIFO, a device) is refused with
// ERROR_ACCESS_DENIED, without blocking on it and without reading from it. The handle is
// closed on exec. Returns kInvalidFileHandle on failure.
FileHandle OpenFile(const std::string& utf8_path, FileOpenMode mode);

// The device and inode of an open file: what tells two paths of one file apart from two
// files. False (with the last error set) when they cannot be had.
bool FileIdentity(FileHandle file, uint64_t* device, uint64_t* inode);

// Closes the handle; false (ERROR_INVALID_HANDLE) for kInvalidFileHandle.
bool CloseFile(FileHandle file);

// Reads up to count bytes into buffer, retrying interrupted and partial reads, so fewer
// than count bytes come back only at the end of the file. Returns false on an error.
// A read that finds the end of the file at once succeeds with *read = 0 and sets the last
// error to ERROR_HANDLE_EOF.
bool ReadFile(FileHandle file, void* buffer, uint32_t count, uint32_t* read);

// ReadFile at offset bytes from the start, in one system call when the bytes are there;
// the file position does not move. A negative offset fails with ERROR_NEGATIVE_SEEK.
bool ReadFileAt(FileHandle file, int64_t offset, void* buffer, uint32_t count, uint32_t* read);

// Writes all count bytes unless an error stops it; *written holds what was written.
bool WriteFile(FileHandle file, const void* buffer, uint32_t count, uint32_t* written);

// Moves the file position to offset bytes from the start. A negative offset fails with
// ERROR_NEGATIVE_SEEK.
bool SeekFile(FileHandle file, int64_t offset);

// The file's last modification time in whole seconds since 1970 (UTC).
bool FileModificationTime(const std::string& utf8_path, int64_t* seconds);

// The one spelling of the folder entry that utf8_path names: its folder resolved to an
// absolute path without ".", ".." or symbolic links (realpath), then "/" and the entry's
// own name as given (a symbolic link there stays itself, so that files named after it lie
// beside the link). "d/./x", "d//x" and "/abs/d/x" give one text. False when the folder
// cannot be resolved or the name is empty, "." or "..".
bool CanonicalEntryPath(const std::string& utf8_path, std::string* canonical);

}  // namespace platform
