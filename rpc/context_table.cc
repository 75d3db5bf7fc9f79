/*
 * Maps random handle UUIDs to shared entries and lets each entry's object be ended once, by a
 * close or by the rundown. The table's mutex covers map access alone; closed is guarded by the
 * entry's own lock, which a call takes after Find.
 */
#include "rpc/context_table.h"

#include "rpc/interface.h"

namespace rpc {

ContextHandle ContextTable::Add(void* object, std::shared_ptr<RpcInterface> owner) {
  auto entry = std::make_shared<ContextEntry>();
  entry->object = object;
  entry->owner = std::move(owner);
  std::lock_guard lock(mutex_);
  ContextHandle handle;
  do {
    handle.uuid = Uuid::Random();
  } while (entries_.count(handle.uuid.bytes) != 0);
  entries_.emplace(handle.uuid.bytes, std::move(entry));
  return handle;
}

std::shared_ptr<ContextEntry> ContextTable::Find(const ContextHandle& handle,
                                                 const RpcInterface* owner) const {
  if (handle.IsNull()) return nullptr;
  std::lock_guard lock(mutex_);
  auto found = entries_.find(handle.uuid.bytes);
  if (found == entries_.end() || found->second->owner.get() != owner) return nullptr;
  return found->second;
}

void ContextTable::Remove(const ContextHandle& handle, ContextEntry& entry) {
  entry.closed = true;
  std::lock_guard lock(mutex_);
  entries_.erase(handle.uuid.bytes);
}

void ContextTable::RunDownAll() {
  std::vector<std::shared_ptr<ContextEntry>> live;
  {
    // The entries leave the map before any serial lock is taken: Remove takes mutex_ while serial
    // is held, so the opposite order here could deadlock.
    std::lock_guard lock(mutex_);
    for (auto& [uuid, entry] : entries_) live.push_back(std::move(entry));
    entries_.clear();
  }
  for (auto& entry : live) {
    std::lock_guard serial(entry->serial);
    // A call may have closed the entry while this loop waited for serial.
    if (entry->closed) continue;
    entry->closed = true;
    entry->owner->Rundown(entry->object);
  }
}

size_t ContextTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace rpc
