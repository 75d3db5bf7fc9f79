// The query operations that a session's worker runs for the request bits, one per bit
// (0x10 and 0x20 share one). Each connects the session first if it is not connected yet
// (and marks BIDI_REQ_CONNECT done), asks the library, converts the lists it gets into
// key settings and hands them to the session with the bits they answer. Each returns 1
// on success and 0 on failure; success shows in the session's done mask, and a failed
// operation puts nothing into the session's cache.
//
// Library calls are made with no lock held.
#pragma once

#include <cstdint>

#include "session/bidi_connection.h"
#include "session/session_host.h"

namespace session {

// Runs the operation of one request bit; 0 for a bit without one.
int RunOperation(uint32_t bit, CBiDiSessionHost& host, CBiDiConnection& session);

int ConnectOperation(CBiDiSessionHost& host, CBiDiConnection& session);
// The features list, then the installables list, delivered together under 0x02.
int FeaturesOperation(CBiDiSessionHost& host, CBiDiConnection& session);
// The e-mail readiness as the key "*BIDI_EmailReady" ("Yes" or "No") under 0x04.
int EmailOperation(CBiDiSessionHost& host, CBiDiConnection& session);
// The controller's defaults under 0x08, on top of the LDAP keys' own defaults.
int DefaultsOperation(CBiDiSessionHost& host, CBiDiConnection& session);
// The virtual printer's two lists: the first under 0x10, the second under 0x20.
int VirtualPrinterOperation(CBiDiSessionHost& host, CBiDiConnection& session);

}  // namespace session
