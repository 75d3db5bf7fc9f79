// CResIOPlugIn: an input plug-in over a resource of a module loaded as data (an
// extension module beside a printer description). Open copies the resource's bytes and
// serves the copy through a CMemIO; the plug-in is read-only.
//
// The module is either given at Init (borrowed: the caller keeps it alive and frees it)
// or named by a path, in which case the plug-in loads it at the first Open and releases
// it at Cleanup. Type and name are UTF-16 texts; a text "#123" names the numbered
// resource 123, as resource tools write numbered identifiers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ppd/io_plugin.h"

namespace platform {
class ResourceModule;
}

namespace PPDParser {

class CMemIO;

class CResIOPlugIn : public CBaseFileIOPlugIn {
 public:
  CResIOPlugIn();
  // Cleanup.
  ~CResIOPlugIn() override;

  // Forgets what the plug-in held, then keeps `language` and copies of the texts that
  // are given. With a module path the plug-in loads the module itself and `module` is
  // ignored; otherwise `module` is borrowed.
  void Init(const char16_t* modulePath, const platform::ResourceModule* module,
            const char16_t* type, const char16_t* name, uint16_t language);

  // Only kModeRead is accepted (other modes fail before any module is loaded). Finds the
  // resource in the language asked for, else in any language; a missing or empty
  // resource fails. Any failure closes the plug-in (so a second Open closes it); a module
  // loaded here stays loaded until Cleanup.
  int Open(int mode) override;
  // Drops the stream; the copied bytes stay until Cleanup. Always succeeds.
  int Close() override;
  // From the copied resource; 0 when not open or nothing is left (with ERROR_HANDLE_EOF
  // at the end of the resource, as a file would report it).
  uint32_t Read(void* buffer, uint32_t count) override;
  // Always 0: resources are read-only.
  uint32_t Write(const void* buffer, uint32_t count) override;
  int Seek(int32_t offset) override;

  // A new plug-in for `name` in `language` over the same module path (or the same
  // borrowed module) and type.
  std::unique_ptr<CBaseFileIOPlugIn> CreateInstance(const char16_t* name,
                                                    uint16_t language) override;
  // Close, release a module loaded from the path, forget everything.
  void Cleanup() override;

  bool is_open() const { return stream_ != nullptr; }
  // The module in use: borrowed, loaded by Open, or null.
  const platform::ResourceModule* module() const { return module_; }
  // True while the plug-in holds a module it loaded itself.
  bool owns_module() const { return loaded_module_ != nullptr; }

 private:
  // Open's steps; Open closes the plug-in when they fail.
  int OpenResource(int mode);

  const platform::ResourceModule* module_ = nullptr;
  std::unique_ptr<platform::ResourceModule> loaded_module_;
  std::optional<std::u16string> module_path_;
  std::optional<std::u16string> type_;
  std::optional<std::u16string> name_;
  std::unique_ptr<uint8_t[]> data_;
  std::unique_ptr<CMemIO> stream_;
  uint16_t language_ = 0;
};

}  // namespace PPDParser
