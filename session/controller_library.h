// ControllerLibrary: a loaded controller library with its sixteen entry points resolved.
//
// A library is usable only with every entry point: Load resolves all sixteen or returns
// nothing (the library is unloaded again and the thread's last error is
// ERROR_PROC_NOT_FOUND). A library that cannot be loaded at all leaves
// ERROR_MOD_NOT_FOUND. The entry points stay valid for the life of the object, which
// unloads the library when destroyed: whoever holds the object makes sure that no call
// into the library is running or will be made after that.
#pragma once

#include <memory>
#include <string_view>

#include "platform/dynamic_library.h"
#include "session/controller_api.h"

namespace session {

class ControllerLibrary {
 public:
  // Loads the library at path (UTF-16) and resolves its entry points; null on failure.
  static std::unique_ptr<ControllerLibrary> Load(std::u16string_view path);

  ControllerLibrary(const ControllerLibrary&) = delete;
  ControllerLibrary& operator=(const ControllerLibrary&) = delete;
  ~ControllerLibrary() = default;

  const ControllerExports& Exports() const { return exports_; }

 private:
  ControllerLibrary(std::unique_ptr<platform::DynamicLibrary> library,
                    const ControllerExports& exports)
      : library_(std::move(library)), exports_(exports) {}

  std::unique_ptr<platform::DynamicLibrary> library_;
  ControllerExports exports_;
};

}  // namespace session
