#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/codepage.h"
#include "platform/last_error.h"

namespace platform {

std::string Utf8Path(std::u16string_view path) {
  if (path.empty()) return std::string();
  const size_t needed =
      Utf16ToMultiByte(kCodePageUtf8, path.data(), path.size(), nullptr, 0);
  std::string out(needed, '\0');
  Utf16ToMultiByte(kCodePageUtf8, path.data(), path.size(), out.data(), out.size());
  return out;
}

std::u16string Utf16Path(std::string_view path) {
  if (path.empty()) return std::u16string();
  const size_t needed = MultiByteToUtf16(kCodePageUtf8, path.data(), path.size(), nullptr, 0);
  std::u16string out(needed, u'\0');
  MultiByteToUtf16(kCodePageUtf8, path.data(), path.size(), out.data(), out.size());
  return out;
}

FileHandle OpenFile(const std::string& utf8_path, FileOpenMode mode) {
  // Non-blocking first, so that opening a FIFO never waits for a writer; the flag is
  // cleared again once the file is known to be a regular file.
  int flags = O_CLOEXEC | O_NONBLOCK;
  switch (mode) {
    case FileOpenMode::kCreateForWrite:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case FileOpenMode::kReadExisting:
      flags |= O_RDONLY;
      break;
    case FileOpenMode::kReadWriteExisting:
      flags |= O_RDWR;
      break;
  }
  int fd;
  do {
    // The umask still narrows the 0666 of a newly created file. A signal can interrupt the open,
    // so EINTR tries again instead of failing.
    fd = ::open(utf8_path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    SetLastErrorFromErrno();
    return kInvalidFileHandle;
  }
  // Directories, FIFOs and devices open on POSIX; the callers expect files only (a FIFO
  // would block a reader, /dev/zero would never end).
  struct stat info;
  // The order matters: info is valid only once fstat has succeeded, and the flags are touched only
  // on a regular file. F_SETFL replaces the whole set of status flags, so the current ones are
  // read first and only O_NONBLOCK is taken out.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return kInvalidFileHandle;
  }
  return fd;
}

// Compare both values, since inode numbers repeat across devices. The outputs stay untouched on
// failure.
bool FileIdentity(FileHandle file, uint64_t* device, uint64_t* inode) {
  struct stat info;
  if (::fstat(file, &info) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  *device = static_cast<uint64_t>(info.st_dev);
  *inode = static_cast<uint64_t>(info.st_ino);
  return true;
}

bool CloseFile(FileHandle file) {
  if (file == kInvalidFileHandle) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // On Linux the descriptor is released even when close reports EINTR: never retry.
  if (::close(file) != 0 && errno != EINTR) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

namespace {

// ReadFile from the file position (offset < 0) or from offset (the position stays).
bool ReadBytes(FileHandle file, int64_t offset, void* buffer, uint32_t count, uint32_t* read) {
  *read = 0;
  if (buffer == nullptr && count != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  auto* bytes = static_cast<char*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    const ssize_t n = offset < 0 ? ::read(file, bytes + done, count - done)
                                 : ::pread(file, bytes + done, count - done,
                                           static_cast<off_t>(offset) + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastErrorFromErrno();
      *read = done;
      return false;
    }
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  *read = done;
  if (done == 0 && count != 0) SetLastError(ERROR_HANDLE_EOF);
  return true;
}

}  // namespace

bool ReadFile(FileHandle file, void* buffer, uint32_t count, uint32_t* read) {
  return ReadBytes(file, -1, buffer, count, read);
}

bool WriteFile(FileHandle file, const void* buffer, uint32_t count, uint32_t* written) {
  *written = 0;
  if (buffer == nullptr && count != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const auto* bytes = static_cast<const char*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    // A short write continues where it stopped: if 60 of 100 bytes go out, the next call offers
    // the remaining 40. After an error the file position has already moved past the bytes counted
    // in done.
    ssize_t n = ::write(file, bytes + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastErrorFromErrno();
      *written = done;
      return false;
    }
    done += static_cast<uint32_t>(n);
  }
  *written = done;
  return true;
}

bool ReadFileAt(FileHandle file, int64_t offset, void* buffer, uint32_t count, uint32_t* read) {
  if (offset < 0) {
    *read = 0;
    SetLastError(ERROR_NEGATIVE_SEEK);
    return false;
  }
  return ReadBytes(file, offset, buffer, count, read);
}

bool SeekFile(FileHandle file, int64_t offset) {
  if (offset < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return false;
  }
  // Seeking past the end succeeds; a read there finds the end of the file, and a write leaves a
  // gap that reads as zeros.
  if (::lseek(file, static_cast<off_t>(offset), SEEK_SET) < 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

bool FileModificationTime(const std::string& utf8_path, int64_t* seconds) {
  struct stat info;
  // stat follows a symbolic link, so the time is that of the link's target.
  if (::stat(utf8_path.c_str(), &info) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  *seconds = static_cast<int64_t>(info.st_mtime);
  return true;
}

bool CanonicalEntryPath(const std::string& utf8_path, std::string* canonical) {
  // An embedded NUL would cut the path short in the c_str() passed to realpath.
  if (utf8_path.empty() || utf8_path.find('\0') != std::string::npos) return false;
  const size_t slash = utf8_path.find_last_of('/');
  const std::string name = slash == std::string::npos ? utf8_path : utf8_path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return false;
  std::string folder = ".";
  // "x" gives the folder ".", "/x" gives "/" and "d/x" gives "d". Only this folder has to exist,
  // not the entry itself.
  if (slash != std::string::npos) folder = slash == 0 ? "/" : utf8_path.substr(0, slash);
  // Given a null buffer, realpath allocates the result with malloc, hence the free deleter.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(folder.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) {
    SetLastErrorFromErrno();
    return false;
  }
  *canonical = resolved.get();
  // The root already ends in a slash, so "/" and "x" give "/x", while "/d" needs one added to give
  // "/d/x".
  if (canonical->empty() || canonical->back() != '/') canonical->push_back('/');
  *canonical += name;
  return true;
}

}  // namespace platform
