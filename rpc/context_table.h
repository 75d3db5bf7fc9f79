// The context handles of one association: wire UUIDs mapped to the objects that an
// interface's procedures returned. Handles are random UUIDs, so a handle made up by a
// client or taken from another association is simply not found. Each entry carries the
// lock that serialises the calls on its handle and remembers the interface that made it;
// when the association ends, every live entry is run down through that interface.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "rpc/context_handle.h"

namespace rpc {

class RpcInterface;

struct ContextEntry {
  void* object = nullptr;
  std::shared_ptr<RpcInterface> owner;
  std::mutex serial;    // held for the whole of every call on this handle
  bool closed = false;  // guarded by serial: set once the object was closed or run down
};

class ContextTable {
 public:
  ContextTable() = default;
  ContextTable(const ContextTable&) = delete;
  ContextTable& operator=(const ContextTable&) = delete;

  ContextHandle Add(void* object, std::shared_ptr<RpcInterface> owner);
  // The entry of a live handle made by owner, or null.
  std::shared_ptr<ContextEntry> Find(const ContextHandle& handle, const RpcInterface* owner) const;
  // Takes the handle out of the table and marks entry closed; entry.serial must be held.
  void Remove(const ContextHandle& handle, ContextEntry& entry);
  // Runs down every live entry (each under its own lock) and empties the table.
  void RunDownAll();
  size_t size() const;

 private:
  // Orders UUIDs by their two 64-bit halves: any strict order serves a lookup, and this
  // one is two comparisons instead of a memcmp call for every node of a call's lookup.
  struct UuidOrder {
    bool operator()(const std::array<uint8_t, 16>& a, const std::array<uint8_t, 16>& b) const {
      uint64_t x[2], y[2];
      std::memcpy(x, a.data(), sizeof x);
      std::memcpy(y, b.data(), sizeof y);
      return x[0] != y[0] ? x[0] < y[0] : x[1] < y[1];
    }
  };

  mutable std::mutex mutex_;
  std::map<std::array<uint8_t, 16>, std::shared_ptr<ContextEntry>, UuidOrder> entries_;
};

}  // namespace rpc
