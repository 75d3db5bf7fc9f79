// Connecting a session to its controller and disconnecting it, through the host's
// library. The server's ConnectSession and DisconnectSession forward here.
#pragma once

#include "session/bidi_connection.h"
#include "session/session_host.h"

namespace session {

// Initialises the library if needed, then calls QDServerConnect for a session that has
// not tried yet and records the outcome in the session (Connected, or ConnectFailed for
// good). 1 when this call connected the session; 0 when the library cannot be
// initialised (the session stays NotConnected and a later call tries again), when the
// controller refused, or when the session had connected or failed before, which calls
// nothing. Concurrent calls for one session are serialised by its connect gate, so the
// library is asked at most once.
int ConnectSession(CBiDiSessionHost& host, CBiDiConnection& session);

// Calls QDServerDisconnect for the session's connection block, then waits for and drops
// what the session still has queued and puts it back to NotConnected.
void DisconnectSession(CBiDiSessionHost& host, CBiDiConnection& session);

}  // namespace session
