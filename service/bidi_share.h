// CBiDiShare: the client registry that the service shares with its client processes, a
// 12-byte record in named shared memory. On it they agree how many clients are registered,
// whether a server process already serves the controller library, and when a client was
// last active:
//
//   offset 0  RegisteredClientCount  u32 LE  written by clients only; the service may stop
//                                            only while it is 0
//   offset 4  ServerInstanceCount    u32 LE  +1 per server object constructed, -1 per one
//                                            destroyed; non-zero: a server holds the library
//   offset 8  LastActivityTick       u32 LE  tick count (platform/tick.h) of the last client
//                                            activity; set once by the creator of the record
//
// The record is named after the controller library (RegistryName: the library's base name,
// a colon and kRegistryGuid), so a client that knows the library's file name finds it, and
// the name doubles as the RPC endpoint. It exists while any process holds it open; the
// process that brings it into existence zeroes it and sets LastActivityTick to the current
// tick count before anyone else can see it.
//
// Locking: every change of a count, and every read of a count that a decision rests on, is
// made under the named mutex kRegistryMutexName, one for all registries. The
// LastActivityTick word is read and written without it (one aligned 32-bit access).
//
// Stale counts: a process that dies while it is counted cannot give its count back, and
// the record lives on for as long as any other process holds it open; a killed client
// would keep the service running for ever, a killed server would make every later server
// refuse the library. So every count is backed by a liveness mark of the shared memory
// (platform/shared_memory.h), one for the clients and one for the servers: an object holds
// the mark of a count while it counts at least one registration or instance there, and
// the kernel drops the mark when its process dies. A reader (under the registry mutex)
// that finds a non-zero count whose mark no live process holds knows that everybody
// counted there is gone, takes the count as 0 and writes 0 back. The words keep their
// layout and meaning; a count that some live process still backs is left as it stands.
//
// Ownership: the object owns its mapping of the record and its name. It is not thread-safe
// on its own: callers hold the registry mutex as said above.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/shared_memory.h"

namespace service {

// The GUID that names every registry and the named mutex that guards them.
inline constexpr char16_t kRegistryGuid[] = u"{01581BEB-3E9F-4a55-9C8B-E3EF66344B5E}";
inline constexpr char16_t kRegistryMutexName[] = u"{DEADE49F-0F51-48a6-9853-84DBE9985AFF}";

// The record's layout.
inline constexpr size_t kRegistrySize = 12;
inline constexpr size_t kRegisteredClientCountOffset = 0;
inline constexpr size_t kServerInstanceCountOffset = 4;
inline constexpr size_t kLastActivityTickOffset = 8;

class CBiDiShare {
 public:
  // Opens the registry of libraryFileName, creating it when nobody holds it. Without a
  // GUID or a library file name (or when the base name cannot be taken) the record is
  // named by the GUID alone and has no RegistryName. When the record cannot be opened
  // the object has no view: every reader returns 0 and Name() is null.
  CBiDiShare(const char16_t* guid, const char16_t* libraryFileName);
  CBiDiShare(const CBiDiShare&) = delete;
  CBiDiShare& operator=(const CBiDiShare&) = delete;
  // Closes the mapping. Registrations and server instances this object still counts are
  // not given back here (their owners do that under the registry mutex); their marks go
  // with the mapping, so a count that nobody else backs is repaired by the next reader.
  virtual ~CBiDiShare();

  // True when the record is mapped.
  bool HasView() const { return view_ != nullptr; }
  // True when this object brought the record into existence.
  bool creator() const { return creator_; }
  // The RegistryName (also the RPC endpoint), or null when there is none.
  const char16_t* Name() const { return hasName_ ? name_.c_str() : nullptr; }

  // --- The server's side (call under the registry mutex). ---
  // The counts, 0 without a view; a count that no live process backs reads (and is
  // repaired to) 0.
  uint32_t RegisteredClientCount();
  uint32_t ServerInstanceCount();
  // Adds one server instance, backed by this object's server mark; returns the new count,
  // or 0 when there is no view or the mark cannot be held (then nothing is counted).
  uint32_t AddServerInstance();
  // Takes one instance of this object back (the mark goes with its last one); returns the
  // new count. Does nothing (returns the current count) when this object counts none.
  uint32_t RemoveServerInstance();

  // The tick of the last recorded client activity; 0 without a view. Needs no lock.
  uint32_t LastActivityTick() const;

  // --- The client's side. A client process keeps one CBiDiShare open for as long as it
  // --- uses the service; RegisterClient and UnregisterClient are called under the
  // --- registry mutex, in pairs.
  // Counts one more registered client, backed by this object's client mark; returns the
  // new count, or 0 when there is no view or the mark cannot be held (nothing counted).
  uint32_t RegisterClient();
  // Takes one registration of this object back, and drops the client mark with the last
  // one; returns the new count. Does nothing (returns the current count) when this object
  // has none left.
  uint32_t UnregisterClient();
  // Records client activity now (SetLastActivityTick(platform::TickCount())). Needs no lock.
  void RefreshActivity();
  void SetLastActivityTick(uint32_t tick);

 private:
  uint32_t Load(size_t offset) const;
  void Store(size_t offset, uint32_t value);
  // The count at offset, repaired to 0 when no live process holds its mark.
  uint32_t BackedCount(size_t offset, unsigned mark);
  // One more or one less of the count at offset for this object, whose own share is own.
  uint32_t Add(size_t offset, unsigned mark, uint32_t& own);
  uint32_t Remove(size_t offset, unsigned mark, uint32_t& own);

  std::unique_ptr<platform::SharedMemory> mapping_;
  uint8_t* view_ = nullptr;
  bool creator_ = false;
  bool hasName_ = false;
  std::u16string name_;
  uint32_t ownClients_ = 0;  // registrations counted by this object
  uint32_t ownServers_ = 0;  // server instances counted by this object
};

}  // namespace service
