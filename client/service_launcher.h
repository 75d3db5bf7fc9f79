// Reaching the service of a controller library from a client process, starting it when
// nothing listens on its endpoint.
//
// Which program: $BIDI_SERVICE when set and not empty, otherwise "bidi-service" in the
// folder of the client library itself (the build tree), otherwise the installed one: a
// folder fixed at build time relative to the client library's installed folder
// (lib/<multiarch>/../../libexec/bidi for the usual layout), so that a relocated
// installation still finds its own. The client library's folder is where its file really
// is (dladdr on one of its functions, links resolved); for a program that links this code
// in (the bidi tool) it is the program's folder, and the installed folders are fixed
// relative to the program's installed one. The program is started with the
// library's file name, as ControllerLibrary gave it, as its one argument.
//
// How it is started: detached (a fork that forks again, so the service is nobody's child
// and does not end with the caller's terminal session), in a session of its own, with
// standard input from /dev/null and standard output and error appended to
// "<endpoint>.log" in the RPC directory (the caller's own output is never inherited, so a
// reader of that output is not kept waiting by the service). Descriptors other than these
// three are not passed on. Each start appends a line "bidi-client <pid>: starting
// <program> <library>" to the log first.
//
// One start at a time: an exclusive advisory lock on "<endpoint>.lock" in the RPC
// directory (the kernel drops it with its holder). Under it the endpoint is tried again,
// and a server process that still holds the registry (one that is stopping, or one started
// by hand that is still coming up) is waited for, so clients that start together start
// one service and a new service never meets the old one.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "client/bidi_client.h"
#include "client/bidi_rpc_client.h"

namespace client {

// The controller library that name stands for. A name without "/" names a controller
// library of this installation when there is one of that name: "sim" and "ipp" stand for
// libbidi-sim.so and libbidi-ipp.so, a name with a dot is a file name; they are looked for
// in the client library's folder (the build tree), then in the installed controllers'
// folder (lib/<multiarch>/bidi/controllers, relative to the client library like the
// service). Any other name, and one that is found nowhere, is returned as given.
std::string ControllerLibrary(const std::string& name);

// The service program to start; a message on failure (not found, not executable).
bool FindServiceProgram(std::string* program, std::string* message);

struct LaunchRequest {
  std::string library;   // the controller library's file name, passed on as given
  std::string endpoint;  // the library's endpoint name
  // The registry's server instance count (read under the registry mutex): non-zero while
  // a server process holds the library.
  std::function<uint32_t()> server_instances;
  int start_timeout_ms = 30000;
  rpc::ClientOptions options;
};

// Connects to the endpoint, starting the service when nothing listens there. On failure
// returns the reason with a one-line message.
BiDiClientError ConnectOrStart(const LaunchRequest& request,
                               std::unique_ptr<bidi_rpc::BiDiRpcClient>* client,
                               std::string* message);

}  // namespace client
