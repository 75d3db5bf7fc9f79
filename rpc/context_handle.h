// A context handle as it travels: 20 bytes, a 32-bit attributes word and a UUID. The UUID
// names an entry of the server's per-association handle table; the nil UUID is the null
// handle. Nothing in it is ever a pointer.
#pragma once

#include <cstdint>

#include "rpc/uuid.h"

namespace rpc {

struct ContextHandle {
  uint32_t attributes = 0;
  Uuid uuid;

  bool IsNull() const { return uuid.IsNil(); }
  bool operator==(const ContextHandle&) const = default;
};

constexpr size_t kContextHandleWireSize = 20;

}  // namespace rpc
