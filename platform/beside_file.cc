#include "platform/beside_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/last_error.h"

namespace platform {
namespace {

// The judgement of an examined file: its kind, then its owner.
BesideFile Judge(const struct stat& info, uint32_t description_owner) {
  if (S_ISLNK(info.st_mode)) return BesideFile::kSymbolicLink;
  if (!S_ISREG(info.st_mode)) return BesideFile::kNotRegular;
  if (!IsTrustedOwner(info.st_uid, description_owner)) return BesideFile::kForeignOwner;
  return BesideFile::kUsable;
}

void TakeFacts(const struct stat& info, FileFacts* facts) {
  facts->regular = S_ISREG(info.st_mode);
  facts->owner = info.st_uid;
  facts->mode = info.st_mode & 07777;
  facts->device = static_cast<uint64_t>(info.st_dev);
  facts->inode = static_cast<uint64_t>(info.st_ino);
  facts->modified = static_cast<int64_t>(info.st_mtime);
  facts->size = static_cast<uint64_t>(info.st_size);
}

}  // namespace

bool ExamineFile(const std::string& utf8_path, FileFacts* facts) {
  struct stat info;
  if (::stat(utf8_path.c_str(), &info) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  TakeFacts(info, facts);
  return true;
}

bool IsTrustedOwner(uint32_t owner, uint32_t description_owner) {
  return owner == description_owner || owner == 0 || owner == ::geteuid();
}

FileHandle OpenBesideFile(const std::string& utf8_path, uint32_t description_owner,
                          BesideFile* state, uint32_t* owner, FileFacts* facts) {
  int fd;
  do {
    fd = ::open(utf8_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno;
    SetLastErrorFromErrno();
    if (error == ENOENT) {
      *state = BesideFile::kAbsent;
    } else if (error == ELOOP) {
      *state = BesideFile::kSymbolicLink;
    } else {
      // Whatever it is, it is not read; its owner is told where it can be seen.
      *state = ExamineBesideFile(utf8_path, description_owner, owner);
      if (*state == BesideFile::kUsable || *state == BesideFile::kAbsent) {
        *state = BesideFile::kUnreadable;
      }
    }
    return kInvalidFileHandle;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    SetLastErrorFromErrno();
    ::close(fd);
    *state = BesideFile::kUnreadable;
    return kInvalidFileHandle;
  }
  *owner = info.st_uid;
  *state = Judge(info, description_owner);
  // The descriptor stays non-blocking: a regular file reads the same with the flag (a
  // file system that answered otherwise would only fail the read, and the file is then
  // not used).
  if (*state != BesideFile::kUsable) {
    ::close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return kInvalidFileHandle;
  }
  if (facts != nullptr) TakeFacts(info, facts);
  return fd;
}

BesideFile ExamineBesideFile(const std::string& utf8_path, uint32_t description_owner,
                             uint32_t* owner) {
  struct stat info;
  if (::lstat(utf8_path.c_str(), &info) != 0) {
    const int error = errno;
    SetLastErrorFromErrno();
    return error == ENOENT ? BesideFile::kAbsent : BesideFile::kUnreadable;
  }
  *owner = info.st_uid;
  return Judge(info, description_owner);
}

FileHandle CreateNewFile(const std::string& utf8_path, uint32_t mode) {
  // Drops the set-user-ID, set-group-ID and sticky bits.
  mode &= 0777;
  int fd;
  do {
    fd = ::open(utf8_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    SetLastErrorFromErrno();
    return kInvalidFileHandle;
  }
  // A folder's default ACL replaces the umask and may grant more than mode; nothing has
  // been written yet, so narrowing the descriptor now closes the file before any content.
  struct stat info;
  // With mode 0600 and an ACL that yields 0660, the extra bits are 0060 and fchmod sets 0600. With
  // mode 0640 and a file that the umask made 0600, nothing is extra and fchmod is skipped.
  if (::fstat(fd, &info) != 0 ||
      ((info.st_mode & 0777 & ~mode) != 0 && ::fchmod(fd, info.st_mode & mode) != 0)) {
    SetLastErrorFromErrno();
    ::close(fd);
    ::unlink(utf8_path.c_str());
    return kInvalidFileHandle;
  }
  return fd;
}

}  // namespace platform
