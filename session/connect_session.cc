/*
 * Moves a session through its controller connection: both functions take the host's export table
 * and hand the library the session's own connection block.
 */
#include "session/connect_session.h"

namespace session {

int ConnectSession(CBiDiSessionHost& host, CBiDiConnection& session) {
  if (!host.InitializeLibrary()) return 0;
  const ControllerExports* exports = host.Exports();
  if (exports == nullptr) return 0;
  support::AutoLock gate(session.connectGate());
  // Tested under the gate, so a caller that waited out another's attempt sees its outcome and
  // returns 0.
  if (session.state() != NotConnected) return 0;
  QDConnectionBlock* block = session.connectionBlock();
  const intptr_t result = exports->Connect(host.LibraryContext(), session.address(), block);
  session.SetConnectResult(result >= 0 ? block : nullptr);
  return result >= 0 ? 1 : 0;
}

void DisconnectSession(CBiDiSessionHost& host, CBiDiConnection& session) {
  if (const ControllerExports* exports = host.Exports(); exports != nullptr) {
    exports->Disconnect(host.LibraryContext(), session.connectionBlock());
  }
  // Runs even when there are no exports.
  session.DrainAndReset();
}

}  // namespace session
