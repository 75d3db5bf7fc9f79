/*
 * Opens a library and turns its exported names into a table of typed function pointers. Load fills
 * a local table first and builds the object only once every lookup has succeeded, so no caller
 * receives a partly filled one.
 */
#include "session/controller_library.h"

#include "platform/file.h"
#include "platform/last_error.h"

namespace session {
namespace {

// Stores the entry point called name into slot; false when the library lacks it.
template <typename Function>
bool Resolve(const platform::DynamicLibrary& library, size_t index, Function& slot) {
  void* address = library.Symbol(kControllerEntryPointNames[index]);
  // The cast checks nothing, so index and slot must belong together: index 13 is QDServerDiscover
  // and needs e.Discover.
  slot = reinterpret_cast<Function>(address);
  return address != nullptr;
}

}  // namespace

std::unique_ptr<ControllerLibrary> ControllerLibrary::Load(std::u16string_view path) {
  std::unique_ptr<platform::DynamicLibrary> library =
      platform::DynamicLibrary::Load(platform::Utf8Path(path));
  if (!library) return nullptr;
  // In the order of kControllerEntryPointNames.
  ControllerExports e{};
  const platform::DynamicLibrary& l = *library;
  // The chain stops at the first missing name; later slots stay null.
  const bool complete =
      Resolve(l, 0, e.Initialize) && Resolve(l, 1, e.Terminate) && Resolve(l, 2, e.Connect) &&
      Resolve(l, 3, e.Disconnect) && Resolve(l, 4, e.GetFeaturesList) &&
      Resolve(l, 5, e.FreeFeaturesList) && Resolve(l, 6, e.GetInstallablesList) &&
      Resolve(l, 7, e.FreeInstallablesList) && Resolve(l, 8, e.GetEMailNotifyInfo) &&
      Resolve(l, 9, e.GetMultipleDefaults) && Resolve(l, 10, e.FreeMultipleDefaults) &&
      Resolve(l, 11, e.GetVPAttributes) && Resolve(l, 12, e.FreeVPAttributes) &&
      Resolve(l, 13, e.Discover) && Resolve(l, 14, e.FreeDiscover) && Resolve(l, 15, e.GetPPD);
  if (!complete) {
    library.reset();  // unloading must not hide the reason
    platform::SetLastError(platform::ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  // The constructor is private, so make_unique cannot call it. Moving the library in keeps it
  // loaded as long as the copied pointers.
  return std::unique_ptr<ControllerLibrary>(new ControllerLibrary(std::move(library), e));
}

}  // namespace session
