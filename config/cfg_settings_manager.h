// CfgSettingsManager: the process-wide registry of configurations, one per printer
// description path, kept for the life of the process. It hands a configuration out
// locked, so that one thread at a time works with it, and takes it back. It also decides
// where a configuration's extension and cache file live: beside the description, under
// the same file name, with the extensions ".LAN" (a module holding the resource
// "IDR_PPDEXTENSIONS" of type "PPD") and ".PBJ".
//
// Paths are compared exactly, code unit by code unit: on Linux "case/P.ppd" and
// "case/p.ppd" are two files and so two printers. Paths of 260 characters or more are
// refused.
//
// Ownership: the manager owns every configuration holder (and through it the
// configuration), the plug-ins made for them and the path copies, until process exit.
// Locking: one QueuedLock guards the registry, held only for a look-up or a
// registration; each configuration's own mutex is waited for after it is left, so a
// thread waiting for a busy configuration never blocks the thread that releases it.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "config/cfg_settings.h"
#include "ppd/io_plugin.h"
#include "support/queued_lock.h"
#include "support/syncher.h"

namespace config {

// The capacity of a path, terminator included: paths have at most 259 characters.
inline constexpr size_t kMaxPath = 260;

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
  // Hands back a configuration obtained for ppdPath; does nothing for an unknown path.
  static void ReleaseConfiguration(const char16_t* ppdPath, CfgSettings* configuration);

  // The configuration of ppdPath, registered on first use with the extension resource
  // resourceName in the module modulePath (both or neither), locked for the calling
  // thread. A thread that holds it already passes without waiting. Null for a null path,
  // a path of kMaxPath characters or more, or when memory runs out.
  CfgSettings* Acquire(const char16_t* ppdPath, const char16_t* modulePath,
                       const char16_t* resourceName);
  void Release(const char16_t* ppdPath, CfgSettings* configuration);

 private:
  // Code unit by code unit.
  struct PathLess {
    bool operator()(const char16_t* a, const char16_t* b) const;
  };
  using Holder = support::Syncher<CfgSettings>;

  Holder* Find(const char16_t* ppdPath);
  Holder* Register(const char16_t* ppdPath, const char16_t* modulePath,
                   const char16_t* resourceName);

  std::vector<std::unique_ptr<char16_t[]>> paths_;
  std::map<const char16_t*, std::unique_ptr<Holder>, PathLess> configurations_;
  std::vector<std::unique_ptr<PPDParser::CBaseFileIOPlugIn>> plugIns_;
  char16_t cacheExtension_[256] = u".PBJ";
  support::QueuedLock lock_;
};

}  // namespace config
