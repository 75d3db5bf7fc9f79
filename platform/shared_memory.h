// Named shared memory with the lifetime of a kernel object: it exists while at least one
// process holds it open, and a process that opens a name nobody holds gets a fresh,
// zeroed object and is told it created it. Contents never outlive their last holder, even
// when that holder was killed.
//
// Each object is a POSIX shared-memory file. Advisory locks (open-file-description locks
// on single bytes of the file, which the kernel drops when their process dies) keep the
// lifetime and the liveness marks:
//   - byte 0, the gate lock: taken exclusively for the short time of an open or a close,
//     so that deciding "nobody holds it" and acting on it is one step;
//   - byte 1, the holder lock: every holder keeps it shared for as long as it has the
//     object open. An opener that gets it exclusively knows nobody holds the object and
//     starts it afresh; a closer that gets it exclusively is the last holder and removes
//     the name. A crash counts as a close;
//   - bytes 2 onwards, the liveness marks (see HoldMark).
// Every SharedMemory object has a file description of its own, so two objects of one name
// in one process are two holders, exactly like two processes. A child made by fork()
// shares its parent's descriptions, and with them the parent's holds and marks, until it
// calls exec (the descriptors are close-on-exec).
//
// Names belong to the user: the file of an object lies in the "shm" folder of the user's
// private runtime folder (platform/runtime_dir.h: mode 0700, owned by the user), so users
// never meet in one another's objects and no other user can create a name there first.
// Both folders are created on first use; one that another user owns, that is open to
// others or that is not a directory is refused as access denied
// (RuntimeDirectoryProblem() says why, in one line). Files are opened without following
// links and made with mode 0600. The caller's names are UTF-16 texts of any content;
// ObjectName() maps them to safe, bounded file names. Mappings and mutexes (see mutex.h)
// live in separate name spaces.
//
// Failures are reported through the thread's last error (platform/last_error.h).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class SharedMemory {
 public:
  enum class Kind { kMapping, kMutex };

  // Opens the object of this kind and name, creating it when nobody holds it. A new
  // object has size bytes of zeroes, then init (when given) runs on them before any other
  // process can open the object. Returns null, with the last error set, for an empty name
  // or size (ERROR_INVALID_PARAMETER), a runtime folder that is not the user's private
  // one or a file of that name that is not the user's (ERROR_ACCESS_DENIED), an existing object smaller than size (ERROR_INVALID_PARAMETER)
  // or a failing system call (its error: ERROR_TOO_MANY_OPEN_FILES when out of file
  // descriptors, and so on).
  static std::unique_ptr<SharedMemory> Open(Kind kind, std::u16string_view name, size_t size,
                                            const std::function<void(void*)>& init = {});

  // The file name under which an object lives in the "shm" folder: the kind ("map." or
  // "mutex.") and the name, in which ASCII letters, digits and "-_.{}:" stand for
  // themselves and every other UTF-16 unit becomes "%XXXX" (hex). Names that would make it
  // longer than kMaxObjectName keep their beginning, then "~" and a 64-bit hash of the
  // whole name ("~" appears nowhere else).
  static std::string ObjectName(Kind kind, std::u16string_view name);
  // The object's full path for this process: runtime folder, "/shm/", ObjectName().
  static std::string ObjectPath(Kind kind, std::u16string_view name);
  static constexpr size_t kMaxObjectName = 200;

  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;
  // Unmaps the object and drops its marks; the last holder also removes its name.
  ~SharedMemory();

  void* data() const { return data_; }
  size_t size() const { return size_; }
  // True when this open brought the object into existence.
  bool created() const { return created_; }

  // Liveness marks 0..kMaxMarks-1: a process says "I am here" in a way that cannot go
  // stale, since the kernel drops a mark when its holder's process dies. A count kept in
  // the mapping can so be checked against the marks of the processes that made it.
  //
  // HoldMark: this object holds mark n until ReleaseMark(n), until it is destroyed or until
  // its process dies; holding twice is one hold, and many objects (of this process or
  // others) may hold one mark at once. Returns false, with the last error set, for n out
  // of range or on a system error.
  bool HoldMark(unsigned n);
  void ReleaseMark(unsigned n);
  // True when any live process holds mark n through any SharedMemory object of this name,
  // this very object and others of this process included. False for n out of range.
  bool IsMarkHeld(unsigned n) const;
  static constexpr unsigned kMaxMarks = 8;

 private:
  SharedMemory(std::string object_path, int fd, void* data, size_t size, bool created)
      : object_path_(std::move(object_path)), fd_(fd), data_(data), size_(size),
        created_(created) {}

  std::string object_path_;  // removed by the last holder
  int fd_;
  void* data_;
  size_t size_;
  bool created_;
  // Bit n set while this object holds mark n: a lock never conflicts with its own file
  // description, so IsMarkHeld asks the kernel only about the others.
  std::atomic<uint32_t> held_marks_{0};
};

}  // namespace platform
