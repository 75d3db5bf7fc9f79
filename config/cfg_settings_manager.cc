#include "config/cfg_settings_manager.h"

#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "ppd/file_io_plugin.h"
#include "ppd/res_io_plugin.h"
#include "support/path_helpers.h"
#include "support/singleton.h"

namespace config {
namespace {

constexpr char16_t kModuleExtension[] = u".LAN";
constexpr char16_t kExtensionResource[] = u"IDR_PPDEXTENSIONS";
constexpr char16_t kExtensionType[] = u"PPD";

// Length up to kMaxPath; kMaxPath means "too long".
size_t BoundedLength(const char16_t* text) {
  size_t length = 0;
  while (length < kMaxPath && text[length] != u'\0') ++length;
  return length;
}

}  // namespace

bool CfgSettingsManager::PathLess::operator()(const char16_t* a, const char16_t* b) const {
  return std::u16string_view(a) < std::u16string_view(b);
}

CfgSettingsManager::CfgSettingsManager() = default;

CfgSettingsManager::~CfgSettingsManager() {
  configurations_.clear();
  plugIns_.clear();
  paths_.clear();
}

support::Syncher<CfgSettingsManager>* CfgSettingsManager::GetManager() {
  return support::Singleton<support::Syncher<CfgSettingsManager>>::Get([] {
    std::unique_ptr<CfgSettingsManager> manager(new (std::nothrow) CfgSettingsManager());
    return std::make_unique<support::Syncher<CfgSettingsManager>>(std::move(manager));
  });
}

CfgSettings* CfgSettingsManager::AcquireConfiguration(const char16_t* ppdPath) {
  support::Syncher<CfgSettingsManager>* holder = GetManager();
  if (holder == nullptr || holder->instance() == nullptr || ppdPath == nullptr) return nullptr;
  char16_t modulePath[kMaxPath];
  // A path whose module path cannot be formed has no extension.
  const bool haveModule = support::ReplaceExtension(modulePath, kMaxPath, ppdPath, kModuleExtension);
  return holder->instance()->Acquire(ppdPath, haveModule ? modulePath : nullptr,
                                     kExtensionResource);
}

void CfgSettingsManager::ReleaseConfiguration(const char16_t* ppdPath, CfgSettings* configuration) {
  support::Syncher<CfgSettingsManager>* holder = GetManager();
  if (holder == nullptr || holder->instance() == nullptr) return;
  holder->instance()->Release(ppdPath, configuration);
}

CfgSettingsManager::Holder* CfgSettingsManager::Find(const char16_t* ppdPath) {
  const auto it = configurations_.find(ppdPath);
  return it == configurations_.end() ? nullptr : it->second.get();
}

CfgSettingsManager::Holder* CfgSettingsManager::Register(const char16_t* ppdPath,
                                                         const char16_t* modulePath,
                                                         const char16_t* resourceName) {
  const size_t length = BoundedLength(ppdPath);
  if (length >= kMaxPath) return nullptr;
  try {
    // A path whose cache path cannot be formed gets a nameless cache plug-in: the
    // configuration then works from memory and never writes a cache file.
    char16_t cachePath[kMaxPath];
    const bool haveCache = support::ReplaceExtension(cachePath, kMaxPath, ppdPath, cacheExtension_);

    std::unique_ptr<PPDParser::CResIOPlugIn> resources;
    if (modulePath != nullptr) {
      resources = std::make_unique<PPDParser::CResIOPlugIn>();
      resources->Init(modulePath, nullptr, kExtensionType, nullptr, 0);
    }
    auto files = std::make_unique<PPDParser::CFileIOPlugIn>();
    auto cache = std::make_unique<PPDParser::CFileIOPlugIn>();
    if (haveCache) cache->Init(cachePath);
    auto holder = std::make_unique<Holder>(std::make_unique<CfgSettings>(
        ppdPath, files.get(), cache.get(), resources ? resourceName : nullptr, resources.get()));
    auto copy = std::make_unique<char16_t[]>(kMaxPath);
    std::memcpy(copy.get(), ppdPath, (length + 1) * sizeof(char16_t));

    paths_.reserve(paths_.size() + 1);
    plugIns_.reserve(plugIns_.size() + 3);
    Holder* result = holder.get();
    configurations_.emplace(copy.get(), std::move(holder));
    paths_.push_back(std::move(copy));
    plugIns_.push_back(std::move(resources));
    plugIns_.push_back(std::move(files));
    plugIns_.push_back(std::move(cache));
    return result;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

CfgSettings* CfgSettingsManager::Acquire(const char16_t* ppdPath, const char16_t* modulePath,
                                         const char16_t* resourceName) {
  if (ppdPath == nullptr) return nullptr;
  if (modulePath == nullptr || resourceName == nullptr) modulePath = resourceName = nullptr;
  Holder* holder;
  {
    support::QueuedLockHolder hold(lock_);
    holder = Find(ppdPath);
    if (holder == nullptr) holder = Register(ppdPath, modulePath, resourceName);
  }
  // Entries are never removed, so the holder stays valid outside the lock.
  if (holder == nullptr || holder->instance() == nullptr) return nullptr;
  holder->mutex()->Lock();
  return holder->instance();
}

void CfgSettingsManager::Release(const char16_t* ppdPath, CfgSettings* configuration) {
  if (ppdPath == nullptr || configuration == nullptr) return;
  Holder* holder;
  {
    support::QueuedLockHolder hold(lock_);
    holder = Find(ppdPath);
  }
  if (holder != nullptr && holder->mutex() != nullptr) holder->mutex()->Unlock();
}

}  // namespace config
