// Where the endpoints of the local protocol sequence live: one socket file per endpoint,
// named exactly like the endpoint, in the RPC directory of the user, which is the user's
// private runtime folder (platform/runtime_dir.h, where the rule is kept):
//   $BIDI_RPC_DIR, else /run/user/<uid>/bidi when /run/user/<uid> is the user's own
//   (a directory owned by the user, writable by nobody else), else /tmp/bidi-<uid>.
// $XDG_RUNTIME_DIR is not consulted, so that every process of one user (a login session,
// a cron job, a print filter) finds the same directory, and with it the same service.
// The named objects that a service shares with its clients (the client registry and its
// mutex) live in the same directory, so a client never counts a service that it cannot
// reach.
//
// The directory is private: mode 0700 and owned by the effective user. One that exists
// with another owner or with any group/other access (or that is not a plain directory)
// is refused, so that no other user can put a socket where ours is expected.
#pragma once

#include <string>

#include "rpc/status.h"

namespace rpc {

// The directory's path (nothing is checked or created).
std::string RpcDirectoryPath();

// Creates the directory if it is missing (the parent must exist) and checks it. On kOk
// path holds the directory; otherwise *problem (when given) is a one-line text that names
// the path and says what to do.
Status EnsureRpcDirectory(std::string* path, std::string* problem = nullptr);

// Checks an existing directory without creating it (the client side). kOk when usable.
Status CheckRpcDirectory(std::string* path);

// The socket path of endpoint below directory; false when the endpoint cannot be a file
// name there (empty, "." or "..", holds '/' or NUL: path is left empty) or the path is too
// long for a socket (path holds it).
bool EndpointSocketPath(const std::string& directory, const std::string& endpoint,
                        std::string* path);

// Makes the socket path free for a server's bind: nothing there is kOk; a socket of this
// user on which nobody listens (left by a server that died) is removed, kOk; a socket on
// which a server listens is kDuplicateEndpoint; anything else (a regular file, a link, a
// directory, a socket of another user) is left alone, kCantCreateEndpoint, and
// EndpointPathProblem() says what it is.
Status ClaimEndpointPath(const std::string& path);

// A one-line text naming path and what stands in the way of a server's socket there;
// empty when nothing does.
std::string EndpointPathProblem(const std::string& path);

// EndpointPathProblem for endpoint in this process's RPC directory, or the problem of the
// directory itself.
std::string EndpointProblem(const std::string& endpoint);

}  // namespace rpc
