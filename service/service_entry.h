// The process entry of bidi-service, the program that serves the BiDiRpc interface for
// one controller library:
//
//   bidi-service LIBRARY
//
// First of all it makes itself not dumpable (PR_SET_DUMPABLE 0): a crash writes no core
// file, and no other process of the user may trace it or read its memory (/proc/<pid>/mem,
// environ, fd), since it holds password values in clear while it converts them. Files
// that /proc shows to everyone (stat, status, cmdline) stay readable; the others become
// root's.
//
// Then, before it opens anything or starts a thread: every one of the descriptors 0, 1 and
// 2 that is closed is opened onto /dev/null (so no later file, such as the registry's
// mapping, becomes the standard output); SIGPIPE is ignored (a "Request to shutdown" line
// written to a pipe whose reader has gone fails quietly); SIGTERM and SIGINT are blocked
// in every thread and waited for by a thread of their own, which asks the idle watchdog
// to stop the service at once: the listener stops, the interfaces are unregistered, every
// session is run down, the socket file is removed and, at exit, the server instance is
// given back to the registry, exactly as after an idle stop, with exit code 0.
//
// Then, in this order: without an argument it exits at once. It makes the process's server for
// LIBRARY (service/bidi_server.h); when the server has no library (missing file or entry
// point, or another bidi-service already serves LIBRARY) or no registry name, it exits.
// It registers the local protocol sequence "ncalrpc" with the registry name as endpoint
// and at most 20 concurrent calls, registers the interface, starts the idle watchdog with
// a listener control over the RPC server, and listens until the watchdog stops the
// listener (no registered client and no client activity for the idle limit, or a stop
// signal). It then
// waits for the watchdog thread, polling every 100 ms, and exits. The exit code is always
// 0; the only output is one "Request to shutdown" line on standard output per session
// closed or run down. Process exit destroys the server, which closes the sessions left
// and terminates and unloads the library.
//
// The watchdog's timing is 15000 ms between passes and 60000 ms of idleness. Tests may
// shorten both through the environment (positive decimal milliseconds; anything else
// keeps the default):
//   BIDI_WATCHDOG_PASS_MS  the pause before each pass
//   BIDI_IDLE_LIMIT_MS     the idleness after which the service stops
#pragma once

#include "service/bidi_server.h"

namespace service {

// The server options with the environment's overrides applied.
ServerOptions ServerOptionsFromEnvironment();

// The whole life of the process as described above; returns the exit code (0).
int RunService(int argc, char** argv);

}  // namespace service
