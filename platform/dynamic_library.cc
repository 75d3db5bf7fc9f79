#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include "platform/last_error.h"

namespace platform {
namespace {

thread_local std::string last_load_failure;

}  // namespace

std::unique_ptr<DynamicLibrary> DynamicLibrary::Load(const std::string& utf8_path) {
  if (utf8_path.empty()) {
    last_load_failure = "empty library path";
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  void* handle = dlopen(utf8_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    last_load_failure = reason ? reason : "cannot load " + utf8_path;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  last_load_failure.clear();
  return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
}

DynamicLibrary::~DynamicLibrary() { dlclose(handle_); }

void* DynamicLibrary::Symbol(const char* name) const {
  if (name == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  // A handle look-up searches this library and its dependencies only. An exported
  // symbol whose value is null is no entry point either.
  void* address = dlsym(handle_, name);
  if (address == nullptr) SetLastError(ERROR_PROC_NOT_FOUND);
  return address;
}

std::string DynamicLibrary::LastLoadFailure() { return last_load_failure; }

}  // namespace platform
