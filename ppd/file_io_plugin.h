// CFileIOPlugIn: an input plug-in over a disk file, named by a UTF-16 path that is
// converted to UTF-8 for the system calls.
//
// Names hold at most kMaxNameLength characters. A longer name is kept as given but
// refused at Open (ERROR_FILENAME_EXCED_RANGE), never cut short into another path.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/file.h"
#include "ppd/io_plugin.h"

namespace PPDParser {

class CFileIOPlugIn : public CBaseFileIOPlugIn {
 public:
  static constexpr size_t kMaxNameLength = 259;

  // A nameless, closed plug-in: a maker of instances until Init gives it a name.
  CFileIOPlugIn() = default;
  // Cleanup.
  ~CFileIOPlugIn() override;

  // Closes what is open and takes `name` (may be null: a nameless maker).
  void Init(const char16_t* name);

  // Fails unless a name of at most kMaxNameLength characters is set, nothing is open and
  // the mode is kModeWrite, kModeRead or kModeReadWrite. On any failure the plug-in is
  // closed: a second Open closes the file and fails.
  int Open(int mode) override;
  // Fails when nothing is open.
  int Close() override;
  uint32_t Read(void* buffer, uint32_t count) override;
  uint32_t Write(const void* buffer, uint32_t count) override;
  int Seek(int32_t offset) override;

  // A new file plug-in named `name`; `language` does not apply to files.
  std::unique_ptr<CBaseFileIOPlugIn> CreateInstance(const char16_t* name,
                                                    uint16_t language) override;
  // Close, then forget the name.
  void Cleanup() override;
  // The open file's device and inode.
  bool Identity(SourceIdentity* identity) const override;

  bool is_open() const { return handle_ != platform::kInvalidFileHandle; }
  const std::optional<std::u16string>& name() const { return name_; }

 private:
  std::optional<std::u16string> name_;
  platform::FileHandle handle_ = platform::kInvalidFileHandle;
};

}  // namespace PPDParser
