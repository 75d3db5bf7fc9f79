// Named shared memory with the lifetime of a kernel object: it exists while at least one
// process holds it open, and a process that opens a name nobody holds gets a fresh,
// zeroed object and is told it created it. Contents never outlive their last holder, even
// when that holder was killed.
//
// Each object is a POSIX shared-memory file. Two advisory locks (open-file-description
// locks on two bytes of the file) keep the lifetime:
//   - the holder lock: every holder keeps it shared for as long as it has the object open;
//   - the gate lock: taken exclusively for the short time of an open or a close, so that
//     deciding "nobody holds it" and acting on it is one step.
// An opener that gets the holder lock exclusively knows nobody holds the object and starts
// it afresh; a closer that gets it exclusively is the last holder and removes the name.
// The kernel drops the locks of a dead process, so a crash counts as a close.
//
// The caller's names are UTF-16 texts of any content; ObjectName() maps them to safe,
// bounded file names. Mappings and mutexes (see mutex.h) live in separate name spaces.
#pragma once

#include <cstddef>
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
  // process can open the object. Returns null for an empty name, an object of another
  // user, an existing object smaller than size, or a failing system call.
  static std::unique_ptr<SharedMemory> Open(Kind kind, std::u16string_view name, size_t size,
                                            const std::function<void(void*)>& init = {});

  // The file name under which an object lives: "/bidi.<kind>." and the name, in which
  // ASCII letters, digits and "-_.{}:" stand for themselves and every other UTF-16 unit
  // becomes "%XXXX" (hex). Names that would make it longer than kMaxObjectName keep their
  // beginning, then "~" and a 64-bit hash of the whole name ("~" appears nowhere else).
  static std::string ObjectName(Kind kind, std::u16string_view name);
  static constexpr size_t kMaxObjectName = 200;

  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;
  // Unmaps the object; the last holder also removes its name.
  ~SharedMemory();

  void* data() const { return data_; }
  size_t size() const { return size_; }
  // True when this open brought the object into existence.
  bool created() const { return created_; }

 private:
  SharedMemory(std::string object_name, int fd, void* data, size_t size, bool created)
      : object_name_(std::move(object_name)), fd_(fd), data_(data), size_(size),
        created_(created) {}

  std::string object_name_;
  int fd_;
  void* data_;
  size_t size_;
  bool created_;
};

}  // namespace platform
