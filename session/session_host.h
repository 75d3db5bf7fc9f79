// CBiDiSessionHost: what a printer session needs of the server that holds it — the loaded
// controller library's entry points, the library context that every library call takes
// first, and the library's one-time initialisation. The server implements it; sessions
// hold a reference to it for their whole life (the server outlives every session), and
// tests give sessions a host of their own.
#pragma once

#include "session/controller_api.h"

namespace session {

class CBiDiSessionHost {
 public:
  virtual ~CBiDiSessionHost() = default;

  // The library's entry points, or null when no library is loaded.
  virtual const ControllerExports* Exports() const = 0;

  // The address of the 8-byte library context, passed first to every library call.
  virtual QDContext* LibraryContext() = 0;

  // Calls QDServerInitialize unless an earlier call succeeded; true once the library is
  // initialised. A failed initialisation is tried again at the next call.
  virtual bool InitializeLibrary() = 0;
};

}  // namespace session
