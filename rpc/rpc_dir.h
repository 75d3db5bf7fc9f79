// Where the endpoints of the local protocol sequence live: one socket file per endpoint,
// named exactly like the endpoint, in the RPC directory of the user:
//   $BIDI_RPC_DIR, else $XDG_RUNTIME_DIR/bidi, else /tmp/bidi-<uid>.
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
// path holds the directory.
Status EnsureRpcDirectory(std::string* path);

// Checks an existing directory without creating it (the client side). kOk when usable.
Status CheckRpcDirectory(std::string* path);

// The socket path of endpoint below directory; false when the endpoint cannot be a file
// name there (empty, "." or "..", holds '/' or NUL, or the path is too long for a socket).
bool EndpointSocketPath(const std::string& directory, const std::string& endpoint,
                        std::string* path);

}  // namespace rpc
