// Dynamic libraries: a shared object loaded by path and its entry points looked up by
// their exact names.
//
// A library is loaded with dlopen(RTLD_NOW | RTLD_LOCAL): every symbol it needs is bound
// at load time (a library with an unresolvable reference is refused at once, not at its
// first call), and its own symbols stay out of the global scope, so two libraries never
// resolve against each other. A library finds its own dependencies through its RUNPATH
// (link it with "$ORIGIN" to keep them beside it). A path without a slash is searched
// for the way the dynamic linker searches.
//
// Failures set the thread's last error (platform/last_error.h): ERROR_MOD_NOT_FOUND when
// the library cannot be loaded (missing file, not a loadable object, a dependency or
// symbol that cannot be resolved), ERROR_PROC_NOT_FOUND for a missing entry point.
#pragma once

#include <memory>
#include <string>

namespace platform {

class DynamicLibrary {
 public:
  // Loads the library at utf8_path; null on failure.
  static std::unique_ptr<DynamicLibrary> Load(const std::string& utf8_path);

  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;
  // Unloads the library: nothing it exports may be used afterwards.
  ~DynamicLibrary();

  // The address of the entry point exported under exactly this name, or null.
  void* Symbol(const char* name) const;

  // The dynamic linker's own account of the last failed Load on this thread (empty when
  // none), for diagnostics.
  static std::string LastLoadFailure();

 private:
  explicit DynamicLibrary(void* handle) : handle_(handle) {}

  void* handle_;
};

}  // namespace platform
