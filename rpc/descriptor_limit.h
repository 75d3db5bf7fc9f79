// The process's limit on open descriptors, as a server that holds one per connection
// needs it.
#pragma once

namespace rpc {

// Raises the soft RLIMIT_NOFILE to the hard limit. Returns the soft limit in force
// afterwards (0 when it cannot be read).
unsigned long RaiseDescriptorLimit();

}  // namespace rpc
