#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/last_error.h"
#include "platform/runtime_dir.h"

namespace platform {
namespace {

// The lock bytes; they lie in the lock space of the file, whatever its size.
constexpr off_t kGateByte = 0;
constexpr off_t kHolderByte = 1;
constexpr off_t kFirstMarkByte = 2;

// For a failure: "the last error is the one that errno names".
constexpr uint32_t kFromErrno = ERROR_SUCCESS;

// Sets (F_RDLCK, F_WRLCK) or clears (F_UNLCK) this file description's lock on one byte.
// Changing a held lock from one type to the other is a single step.
bool LockByte(int fd, off_t byte, short type, bool wait) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  for (;;) {
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) return true;
    if (errno != EINTR) return false;
  }
}

enum class Naming { kSame, kGone, kFailed };

// Whether object_name still names the file open as fd: between our open and our taking
// the gate, the last holder may have removed the name (and somebody may have made a new
// object under it). Only a name that is missing or names another file is gone; any other
// failure (no file descriptor left, say) is an error of its own, with errno set.
Naming StillNamed(int folder, int fd, const std::string& object_name) {
  int other = openat(folder, object_name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (other < 0) return errno == ENOENT ? Naming::kGone : Naming::kFailed;
  struct stat mine, named;
  Naming naming = Naming::kFailed;
  if (fstat(fd, &mine) == 0 && fstat(other, &named) == 0) {
    naming = mine.st_dev == named.st_dev && mine.st_ino == named.st_ino ? Naming::kSame
                                                                         : Naming::kGone;
  }
  const int saved = errno;
  close(other);
  errno = saved;
  return naming;
}

uint64_t Fnv1a(std::u16string_view text) {
  uint64_t hash = 14695981039346656037ull;
  for (char16_t unit : text) {
    for (int shift : {0, 8}) {
      hash ^= (unit >> shift) & 0xFF;
      hash *= 1099511628211ull;
    }
  }
  return hash;
}

bool IsPlainNameUnit(char16_t unit) {
  return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') ||
         (unit >= u'0' && unit <= u'9') || unit == u'-' || unit == u'_' || unit == u'.' ||
         unit == u'{' || unit == u'}' || unit == u':';
}

constexpr char kObjectFolder[] = "shm";

// The "shm" folder of the runtime folder, opened; -1 with the last error set when either
// cannot be used.
int OpenObjectFolder(std::string* path) {
  std::string problem;
  const int runtime = OpenRuntimeDirectory(path, &problem);
  if (runtime < 0) {
    SetLastErrorFromErrno();
    return -1;
  }
  const int folder = OpenPrivateSubdirectory(runtime, *path, kObjectFolder, &problem);
  const int saved = errno;
  close(runtime);
  if (folder < 0) {
    errno = saved;
    SetLastErrorFromErrno();
    return -1;
  }
  *path += "/";
  *path += kObjectFolder;
  return folder;
}

// Closes a directory descriptor at the end of a scope.
class FolderHold {
 public:
  explicit FolderHold(int fd) : fd_(fd) {}
  ~FolderHold() {
    if (fd_ >= 0) close(fd_);
  }
  FolderHold(const FolderHold&) = delete;
  FolderHold& operator=(const FolderHold&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string SharedMemory::ObjectPath(Kind kind, std::u16string_view name) {
  return RuntimeDirectoryPath() + "/" + kObjectFolder + "/" + ObjectName(kind, name);
}

std::string SharedMemory::ObjectName(Kind kind, std::u16string_view name) {
  std::string object = kind == Kind::kMapping ? "map." : "mutex.";
  for (char16_t unit : name) {
    if (IsPlainNameUnit(unit)) {
      object += static_cast<char>(unit);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "%%%04X", static_cast<unsigned>(unit));
      object += escaped;
    }
  }
  if (object.size() > kMaxObjectName) {
    char hashed[24];
    int length = std::snprintf(hashed, sizeof hashed, "~%016llx",
                               static_cast<unsigned long long>(Fnv1a(name)));
    object.resize(kMaxObjectName - length);
    object += hashed;
  }
  return object;
}

std::unique_ptr<SharedMemory> SharedMemory::Open(Kind kind, std::u16string_view name,
                                                 size_t size,
                                                 const std::function<void(void*)>& init) {
  if (name.empty() || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::string object = ObjectName(kind, name);
  std::string folder_path;
  const FolderHold folder(OpenObjectFolder(&folder_path));
  if (folder.fd() < 0) return nullptr;
  const std::string object_path = folder_path + "/" + object;
  for (;;) {
    int fd = openat(folder.fd(), object.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      SetLastErrorFromErrno();
      return nullptr;
    }
    // Gives up with error: a last-error code, or kFromErrno for the failed call's errno.
    auto give_up = [&](uint32_t error) -> std::unique_ptr<SharedMemory> {
      if (error == kFromErrno) error = LastErrorFromErrno(errno);
      close(fd);
      SetLastError(error);
      return nullptr;
    };
    // Somebody else made a file under our name: not ours to wait on, use or remove.
    struct stat status;
    if (fstat(fd, &status) != 0) return give_up(kFromErrno);
    if (!S_ISREG(status.st_mode) || status.st_uid != geteuid()) {
      return give_up(ERROR_ACCESS_DENIED);
    }
    if (!LockByte(fd, kGateByte, F_WRLCK, true)) return give_up(kFromErrno);
    const Naming naming = StillNamed(folder.fd(), fd, object);
    if (naming == Naming::kFailed) return give_up(kFromErrno);
    if (naming == Naming::kGone) {
      close(fd);  // drops the gate; try again with whatever the name holds now
      continue;
    }

    // Under the gate: nobody else is opening or closing this object.
    const bool created = LockByte(fd, kHolderByte, F_WRLCK, false);
    // A creator holds the only reference, so it also removes the name.
    auto fail = [&](uint32_t error) -> std::unique_ptr<SharedMemory> {
      if (error == kFromErrno) error = LastErrorFromErrno(errno);
      if (created) unlinkat(folder.fd(), object.c_str(), 0);
      return give_up(error);
    };
    if (fstat(fd, &status) != 0) return fail(kFromErrno);
    if (created) {
      // Start afresh: whatever a dead holder left is cut away, the new bytes are zeroes.
      if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
        return fail(kFromErrno);
      }
    } else if (status.st_size < static_cast<off_t>(size)) {
      return fail(ERROR_INVALID_PARAMETER);
    }
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) return fail(kFromErrno);
    if (created && init) init(data);
    // A creator turns its exclusive holder lock into a shared one; an opener joins the
    // holders (no one else can hold it exclusively outside the gate, so this never waits).
    if (!LockByte(fd, kHolderByte, F_RDLCK, true)) {
      const int saved = errno;
      munmap(data, size);
      errno = saved;
      return fail(kFromErrno);
    }
    LockByte(fd, kGateByte, F_UNLCK, false);
    return std::unique_ptr<SharedMemory>(new SharedMemory(object_path, fd, data, size, created));
  }
}

SharedMemory::~SharedMemory() {
  munmap(data_, size_);
  LockByte(fd_, kGateByte, F_WRLCK, true);
  // The last holder is the one that can turn its shared lock into an exclusive one.
  if (LockByte(fd_, kHolderByte, F_WRLCK, false)) unlink(object_path_.c_str());
  close(fd_);  // drops every lock: gate, holder and marks
}

bool SharedMemory::HoldMark(unsigned n) {
  if (n >= kMaxMarks) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // Shared, so that any number of holders can hold one mark together.
  if (!LockByte(fd_, kFirstMarkByte + n, F_RDLCK, false)) {
    SetLastErrorFromErrno();
    return false;
  }
  held_marks_.fetch_or(1u << n, std::memory_order_relaxed);
  return true;
}

void SharedMemory::ReleaseMark(unsigned n) {
  if (n >= kMaxMarks) return;
  held_marks_.fetch_and(~(1u << n), std::memory_order_relaxed);
  LockByte(fd_, kFirstMarkByte + n, F_UNLCK, false);
}

bool SharedMemory::IsMarkHeld(unsigned n) const {
  if (n >= kMaxMarks) return false;
  if ((held_marks_.load(std::memory_order_relaxed) & (1u << n)) != 0) return true;
  // An exclusive lock would conflict with any other description's hold of the byte; the
  // kernel names one such holder, if there is any.
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = kFirstMarkByte + n;
  probe.l_len = 1;
  if (fcntl(fd_, F_OFD_GETLK, &probe) != 0) return false;
  return probe.l_type != F_UNLCK;
}

}  // namespace platform
