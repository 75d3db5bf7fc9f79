/*
 * Serves a disk file as a plug-in source through the platform file calls. Init stores a name, Open
 * turns it into a handle, and the transfer methods work on that handle and report 0 when there is
 * none. Close drops only the handle, so the same name can be opened again, while Cleanup drops
 * both.
 */
#include "ppd/file_io_plugin.h"

#include <string>

#include "platform/last_error.h"

namespace PPDParser {

CFileIOPlugIn::~CFileIOPlugIn() { CFileIOPlugIn::Cleanup(); }

void CFileIOPlugIn::Init(const char16_t* name) {
  Cleanup();
  if (name != nullptr) name_.emplace(name);
}

int CFileIOPlugIn::Open(int mode) {
  if (!name_ || is_open() || mode < kModeWrite || mode > kModeReadWrite) {
    Close();
    return 0;
  }
  // Nothing is open at this point, so this refusal has nothing to close. A name of 259 characters
  // passes, one of 260 does not.
  if (name_->size() > kMaxNameLength) {
    platform::SetLastError(platform::ERROR_FILENAME_EXCED_RANGE);
    return 0;
  }
  platform::FileOpenMode open_mode = platform::FileOpenMode::kReadExisting;
  if (mode == kModeWrite) open_mode = platform::FileOpenMode::kCreateForWrite;
  if (mode == kModeReadWrite) open_mode = platform::FileOpenMode::kReadWriteExisting;
  handle_ = platform::OpenFile(platform::Utf8Path(*name_), open_mode);
  return is_open() ? 1 : 0;
}

int CFileIOPlugIn::Close() {
  if (!is_open()) return 0;
  const bool closed = platform::CloseFile(handle_);
  // The descriptor is gone even when close reports an error.
  handle_ = platform::kInvalidFileHandle;
  return closed ? 1 : 0;
}

uint32_t CFileIOPlugIn::Read(void* buffer, uint32_t count) {
  if (!is_open()) return 0;
  uint32_t read = 0;
  // A failed read and the end of the file both give 0; the caller tells them apart by the thread's
  // last error.
  if (!platform::ReadFile(handle_, buffer, count, &read)) return 0;
  return read;
}

uint32_t CFileIOPlugIn::Write(const void* buffer, uint32_t count) {
  if (!is_open()) return 0;
  uint32_t written = 0;
  if (!platform::WriteFile(handle_, buffer, count, &written)) return 0;
  return written;
}

int CFileIOPlugIn::Seek(int32_t offset) {
  if (!is_open()) return 0;
  return platform::SeekFile(handle_, offset) ? 1 : 0;
}

std::unique_ptr<CBaseFileIOPlugIn> CFileIOPlugIn::CreateInstance(const char16_t* name,
                                                                 uint16_t /*language*/) {
  auto instance = std::make_unique<CFileIOPlugIn>();
  instance->Init(name);
  return instance;
}

void CFileIOPlugIn::Cleanup() {
  Close();
  name_.reset();
}

bool CFileIOPlugIn::Identity(SourceIdentity* identity) const {
  return is_open() && platform::FileIdentity(handle_, &identity->device, &identity->inode);
}

}  // namespace PPDParser
