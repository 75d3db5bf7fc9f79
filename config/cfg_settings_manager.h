// CfgSettingsManager: the process-wide registry of configurations, one per printer
// description path, kept for the life of the process. It hands a configuration out
// locked, so that one thread at a time works with it, and takes it back. It also decides
// where a configuration's extension and cache file live: beside the description, under
// the same file name, with the extensions ".LAN" (a module holding the resource
// "IDR_PPDEXTENSIONS" of type "PPD") and ".PBJ".
//
// A configuration belongs to a file, not to a spelling of its path: a path is first made
// canonical (platform::CanonicalEntryPath: its folder resolved, its own name kept), so
// "d/./x.ppd", "d//x.ppd" and "/abs/d/x.ppd" share one configuration, whose cache file and
// extension module are named after the canonical path. Canonical paths are then compared
// exactly, code unit by code unit: on Linux "case/P.ppd" and "case/p.ppd" are two files
// and so two printers. A path whose folder cannot be resolved is taken as given. Paths of
// 260 characters or more are refused.
//
// The manager holds at most kMaxConfigurations configurations. Registering one more first
// destroys the configuration that has gone unused longest among those that no thread has
// acquired (it is built again, mostly from its cache file, when it is asked for next); a
// configuration that a thread has acquired stays until that thread releases it, even
// when that lets the count run over the bound for a while.
//
// Ownership: the manager owns every configuration holder (and through it the
// configuration), the plug-ins made for it and its path, until it is released as above or
// the process exits.
// Locking: one QueuedLock guards the registry, held only for a look-up, a registration or
// the bookkeeping of a release; each configuration's own mutex is waited for after it is
// left, so a thread waiting for a busy configuration never blocks the thread that
// releases it. The threads that have acquired a configuration and not released it are
// recorded in its entry under the registry lock, so an entry is destroyed only when no
// thread holds it or is about to wait for it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/cfg_settings.h"
#include "ppd/io_plugin.h"
#include "support/queued_lock.h"
#include "support/syncher.h"

namespace config {

// The capacity of a path, terminator included: paths have at most 259 characters.
inline constexpr size_t kMaxPath = 260;

// The most configurations one manager keeps (see above).
inline constexpr size_t kMaxConfigurations = 32;

class CfgSettingsManager {
 public:
  CfgSettingsManager();
  // Destroys every holder (and its configuration), then the plug-ins, then the paths.
  virtual ~CfgSettingsManager();

  CfgSettingsManager(const CfgSettingsManager&) = delete;
  CfgSettingsManager& operator=(const CfgSettingsManager&) = delete;

  // The manager singleton, created on first use; its instance is null when the manager
  // could not be made.
  static support::Syncher<CfgSettingsManager>* GetManager();

  // The configuration of ppdPath with its extension from the ".LAN" module beside it,
  // locked for the calling thread; null for a null or overlong path.
  static CfgSettings* AcquireConfiguration(const char16_t* ppdPath);
  // Hands back a configuration obtained for ppdPath; does nothing for a configuration that
  // the calling thread has not acquired.
  static void ReleaseConfiguration(const char16_t* ppdPath, CfgSettings* configuration);

  // The configuration of ppdPath, registered on first use with the extension resource
  // resourceName in the module modulePath (both or neither), locked for the calling
  // thread. A thread that holds it already passes without waiting. Null for a null path,
  // a path of kMaxPath characters or more, or when memory runs out.
  CfgSettings* Acquire(const char16_t* ppdPath, const char16_t* modulePath,
                       const char16_t* resourceName);
  void Release(const char16_t* ppdPath, CfgSettings* configuration);

  // How many configurations the manager holds now.
  size_t size();

 private:
  using Holder = support::Syncher<CfgSettings>;

  // One registered configuration. Members are destroyed in reverse order: the holder
  // (and its configuration) first, then the plug-ins it used.
  struct Entry {
    std::u16string path;  // canonical: the registry's key
    std::unique_ptr<PPDParser::CBaseFileIOPlugIn> files;
    std::unique_ptr<PPDParser::CBaseFileIOPlugIn> cache;
    std::unique_ptr<Holder> holder;
    // The threads that acquired it and have not released it, one element per Acquire.
    std::vector<uint32_t> holders;
    uint64_t lastUse = 0;
  };

  // The key of ppdPath: its canonical form, or ppdPath itself.
  static std::u16string Key(const char16_t* ppdPath);
  Entry* Register(const std::u16string& key, const char16_t* modulePath,
                  const char16_t* resourceName);
  // Destroys unheld entries, longest unused first, until there is room for one more.
  void MakeRoom();

  std::map<std::u16string, std::unique_ptr<Entry>, std::less<>> configurations_;
  std::map<const CfgSettings*, Entry*> byConfiguration_;
  uint64_t uses_ = 0;
  char16_t cacheExtension_[256] = u".PBJ";
  support::QueuedLock lock_;
};

}  // namespace config
