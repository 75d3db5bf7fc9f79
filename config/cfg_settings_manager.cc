#include "config/cfg_settings_manager.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "platform/thread.h"
#include "ppd/file_io_plugin.h"
#include "support/path_helpers.h"
#include "support/singleton.h"

namespace config {
namespace {

constexpr char16_t kModuleExtension[] = u".LAN";
constexpr char16_t kExtensionResource[] = u"IDR_PPDEXTENSIONS";

// Length up to kMaxPath; kMaxPath means "too long".
size_t BoundedLength(const char16_t* text) {
  size_t length = 0;
  while (length < kMaxPath && text[length] != u'\0') ++length;
  return length;
}

}  // namespace

CfgSettingsManager::CfgSettingsManager() = default;

CfgSettingsManager::~CfgSettingsManager() {
  byConfiguration_.clear();
  configurations_.clear();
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

std::u16string CfgSettingsManager::Key(const char16_t* ppdPath) {
  std::string canonical;
  if (platform::CanonicalEntryPath(platform::Utf8Path(ppdPath), &canonical)) {
    const std::u16string key = platform::Utf16Path(canonical);
    // A folder whose name is no UTF-8 text has no UTF-16 spelling that names it again.
    if (!key.empty() && key.size() < kMaxPath && platform::Utf8Path(key) == canonical) {
      return key;
    }
  }
  return std::u16string(ppdPath);
}

size_t CfgSettingsManager::size() {
  support::QueuedLockHolder hold(lock_);
  return configurations_.size();
}

void CfgSettingsManager::MakeRoom() {
  while (configurations_.size() >= kMaxConfigurations) {
    auto oldest = configurations_.end();
    for (auto it = configurations_.begin(); it != configurations_.end(); ++it) {
      if (!it->second->holders.empty()) continue;
      if (oldest == configurations_.end() || it->second->lastUse < oldest->second->lastUse) {
        oldest = it;
      }
    }
    // Every configuration is held: the bound gives way rather than a caller.
    if (oldest == configurations_.end()) return;
    byConfiguration_.erase(oldest->second->holder->instance());
    configurations_.erase(oldest);
  }
}

CfgSettingsManager::Entry* CfgSettingsManager::Register(const std::u16string& key,
                                                        const char16_t* modulePath,
                                                        const char16_t* resourceName) {
  try {
    auto entry = std::make_unique<Entry>();
    entry->path = key;
    // The cache file and the module are named after the canonical path. A path whose cache
    // path cannot be formed gets a nameless cache plug-in: the configuration then works
    // from memory and never writes a cache file.
    char16_t cachePath[kMaxPath];
    const bool haveCache =
        support::ReplaceExtension(cachePath, kMaxPath, key.c_str(), cacheExtension_);
    char16_t ownModulePath[kMaxPath];
    if (modulePath != nullptr &&
        !support::ReplaceExtension(ownModulePath, kMaxPath, key.c_str(), kModuleExtension)) {
      modulePath = nullptr;
    }
    auto files = std::make_unique<PPDParser::CFileIOPlugIn>();
    auto cache = std::make_unique<PPDParser::CFileIOPlugIn>();
    if (haveCache) cache->Init(cachePath);
    auto configuration =
        std::make_unique<CfgSettings>(key.c_str(), files.get(), cache.get(), nullptr, nullptr);
    // The module is loaded by the configuration itself, which judges the file it opens.
    if (modulePath != nullptr) configuration->SetExtensionModule(ownModulePath, resourceName);
    entry->files = std::move(files);
    entry->cache = std::move(cache);
    entry->holder = std::make_unique<Holder>(std::move(configuration));

    MakeRoom();
    Entry* result = entry.get();
    byConfiguration_.emplace(result->holder->instance(), result);
    try {
      configurations_.emplace(key, std::move(entry));
    } catch (...) {
      byConfiguration_.erase(result->holder->instance());
      throw;
    }
    return result;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

CfgSettings* CfgSettingsManager::Acquire(const char16_t* ppdPath, const char16_t* modulePath,
                                         const char16_t* resourceName) {
  if (ppdPath == nullptr || BoundedLength(ppdPath) >= kMaxPath) return nullptr;
  if (modulePath == nullptr || resourceName == nullptr) modulePath = resourceName = nullptr;
  const std::u16string key = Key(ppdPath);
  Holder* holder = nullptr;
  {
    support::QueuedLockHolder hold(lock_);
    const auto it = configurations_.find(key);
    Entry* entry = it != configurations_.end() ? it->second.get()
                                               : Register(key, modulePath, resourceName);
    if (entry == nullptr || entry->holder->instance() == nullptr) return nullptr;
    try {
      entry->holders.push_back(platform::CurrentThreadId());
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    entry->lastUse = ++uses_;
    holder = entry->holder.get();
  }
  // The entry stays while this thread is recorded in it, so the holder is valid outside
  // the lock.
  holder->mutex()->Lock();
  return holder->instance();
}

void CfgSettingsManager::Release(const char16_t* ppdPath, CfgSettings* configuration) {
  if (ppdPath == nullptr || configuration == nullptr) return;
  const uint32_t self = platform::CurrentThreadId();
  Holder* holder = nullptr;
  {
    support::QueuedLockHolder hold(lock_);
    const auto it = byConfiguration_.find(configuration);
    if (it == byConfiguration_.end()) return;
    const std::vector<uint32_t>& holders = it->second->holders;
    if (std::find(holders.begin(), holders.end(), self) == holders.end()) return;
    holder = it->second->holder.get();
  }
  // Still recorded, so still there: unlocked before the record goes, after which the
  // entry may be destroyed.
  holder->mutex()->Unlock();
  support::QueuedLockHolder hold(lock_);
  const auto it = byConfiguration_.find(configuration);
  if (it == byConfiguration_.end()) return;
  std::vector<uint32_t>& holders = it->second->holders;
  const auto mine = std::find(holders.begin(), holders.end(), self);
  if (mine != holders.end()) holders.erase(mine);
}

}  // namespace config
