/*
 * Serves one module resource as if it were an input file. Init only records what to look for; Open
 * loads the module if needed, finds the resource, copies it and puts a memory stream over the
 * copy, to which Read and Seek forward. Lifetimes tie the parts together: the stream points into
 * the copy, and module_ may point to the module owned here.
 */
#include "ppd/res_io_plugin.h"

#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <string>

#include "platform/file.h"
#include "platform/last_error.h"
#include "platform/resource_module.h"
#include "ppd/mem_io.h"

namespace PPDParser {

CResIOPlugIn::CResIOPlugIn() = default;

CResIOPlugIn::~CResIOPlugIn() { CResIOPlugIn::Cleanup(); }

void CResIOPlugIn::Init(const char16_t* modulePath, const platform::ResourceModule* module,
                        const char16_t* type, const char16_t* name, uint16_t language) {
  // Runs before the arguments are copied, so they must not point into this object's own texts or
  // at the module it loaded itself.
  Cleanup();
  language_ = language;
  if (modulePath != nullptr) {
    module_path_.emplace(modulePath);
  } else {
    module_ = module;
  }
  if (name != nullptr) name_.emplace(name);
  if (type != nullptr) type_.emplace(type);
}

int CResIOPlugIn::Open(int mode) {
  if (OpenResource(mode)) return 1;
  Close();
  return 0;
}

int CResIOPlugIn::OpenResource(int mode) {
  if (!name_ || stream_ || mode != kModeRead) return 0;
  // module_ is still set when an earlier Open loaded the module, so opening again after Close does
  // not load it twice.
  if (module_ == nullptr && module_path_) {
    loaded_module_ = platform::ResourceModule::Load(platform::Utf8Path(*module_path_));
    module_ = loaded_module_.get();
    if (module_ == nullptr) {
      platform::SetLastError(platform::ERROR_MOD_NOT_FOUND);
      return 0;
    }
  }
  if (module_ == nullptr || !type_) return 0;

  std::span<const uint8_t> resource;
  if (!module_->Find(platform::ResourceId::FromText(*type_),
                     platform::ResourceId::FromText(*name_), language_, &resource)) {
    platform::SetLastError(platform::ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  // The stream counts in 32 bits: an empty resource or one it cannot count is refused.
  if (resource.empty() || resource.size() > std::numeric_limits<int32_t>::max()) {
    platform::SetLastError(platform::ERROR_RESOURCE_DATA_NOT_FOUND);
    return 0;
  }
  std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[resource.size()]);
  if (!copy) {
    platform::SetLastError(platform::ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  std::memcpy(copy.get(), resource.data(), resource.size());
  auto stream = std::unique_ptr<CMemIO>(
      new (std::nothrow) CMemIO(copy.get(), static_cast<uint32_t>(resource.size())));
  if (!stream || stream->state() != StreamState::Usable) {
    platform::SetLastError(platform::ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  // This frees the copy of an earlier Open; stream_ is null here, so nothing reads it any more.
  // Moving the pointer leaves the new bytes where the new stream expects them.
  data_ = std::move(copy);
  stream_ = std::move(stream);
  return 1;
}

int CResIOPlugIn::Close() {
  stream_.reset();
  return 1;
}

uint32_t CResIOPlugIn::Read(void* buffer, uint32_t count) {
  if (!stream_) return 0;
  uint32_t n = 0;
  // With 10 bytes left, a request for 16 succeeds with n = 10 and the next one fails with
  // IO_NO_MORE_DATA. A null buffer or zero count fails with another status and sets no error.
  if (!stream_->Read(buffer, count, &n)) {
    // Nothing was left: report the end as a file would, so a reader that asks again after
    // a full buffer sees the end of the source rather than a failure.
    if (stream_->status() == IO_NO_MORE_DATA) platform::SetLastError(platform::ERROR_HANDLE_EOF);
    return 0;
  }
  return n;
}

uint32_t CResIOPlugIn::Write(const void* /*buffer*/, uint32_t /*count*/) { return 0; }

int CResIOPlugIn::Seek(int32_t offset) {
  if (!stream_) return 0;
  return stream_->Seek(offset);
}

std::unique_ptr<CBaseFileIOPlugIn> CResIOPlugIn::CreateInstance(const char16_t* name,
                                                                uint16_t language) {
  auto instance = std::make_unique<CResIOPlugIn>();
  // A module loaded from the path is not shared: the new plug-in gets the path and loads its own,
  // so either may be cleaned up first.
  instance->Init(module_path_ ? module_path_->c_str() : nullptr,
                 module_path_ ? nullptr : module_, type_ ? type_->c_str() : nullptr, name,
                 language);
  return instance;
}

void CResIOPlugIn::Cleanup() {
  // The stream must go before the bytes it points into.
  Close();
  loaded_module_.reset();
  module_ = nullptr;
  module_path_.reset();
  type_.reset();
  name_.reset();
  data_.reset();
  language_ = 0;
}

}  // namespace PPDParser
