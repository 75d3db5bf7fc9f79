// CBaseSoup: a string pool. Every keyword of a printer configuration is held once in a
// pool and named everywhere else by its slot number (SoupSlotID). This class holds the
// strings, the lock and the per-pool cache of well-known key slots, and implements all
// that does not depend on how strings are compared; the lookup index and thus Find and
// Add come from CStrSoupTmplt.
//
// Ownership: the pool owns a private copy of every string it holds, laid out in its string
// arena, so a pointer from GetString stays valid until Clear, Deserialize or destruction.
// Slots are handed out densely from 0 and never reused before Clear. A loaded pool reads
// its texts where they lie in the block it was loaded from, which it keeps alive (a copy of
// its own, or a share of its owner's buffer, see Load): the texts stay there, UTF-8, and
// are widened into the arena the first time GetString asks for one, as most texts of a
// description are never asked for.
//
// A loaded pool is examined (each text hashed, the non-ASCII ones widened, the lookup
// index built) only when a search first needs it: a configuration that asks only for its
// well-known keywords (GetWellKnownSlot), which are ASCII, finds them by a scan of the
// block and never pays for the index.
//
// Locking: Find, Add, GetString, GetCount and Serialize each take the pool's lock, and so
// does CStrSoupTmplt's Intern, once. This class's own Intern (a Find, then an Add),
// Deserialize, CopyFrom and Clear are not atomic as a whole;
// they run only where the pool is not shared (a configuration under its user's lock, or
// a pool private to one key setting). Pointers from GetString are used after the lock is
// released; the pool's owner keeps them alive.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/soup_block.h"
#include "model/soup_slot_id.h"
#include "model/string_arena.h"
#include "model/well_known_keys.h"
#include "support/auto_mutex.h"

namespace model {

class CBaseSoup {
 public:
  CBaseSoup();
  virtual ~CBaseSoup();

  CBaseSoup(const CBaseSoup&) = delete;
  CBaseSoup& operator=(const CBaseSoup&) = delete;

  // The slot of text, added if absent; -1 for a null text or when memory runs out.
  virtual SoupSlotID Intern(const char16_t* text);

  // The pool's own copy of the slot's string, or null for a slot outside 0 to count-1 (or
  // when memory runs out widening a loaded text).
  virtual const char16_t* GetString(SoupSlotID slot) const;

  // As the other Intern, on text's characters up to its first NUL.
  virtual SoupSlotID Intern(std::u16string text);

  // The slot of the keyword of well-known key id (5000 to 5159), as cached by this pool.
  // With intern nonzero, a keyword whose slot is not cached yet is interned and cached;
  // with intern zero the pool is never searched. -1 for an unknown id or no cached slot.
  virtual SoupSlotID GetWellKnownSlot(int id, int intern);

  // Size-then-fill. With a null buffer, returns the size of the whole block. With a
  // buffer smaller than the header and offset table, writes nothing and returns their
  // size. Otherwise fills the buffer and returns the bytes written; a string that does
  // not fit in the rest keeps offset 0 and so loads back empty. 0 when the block would
  // not fit in 32 bits.
  virtual uint32_t Serialize(void* buffer, uint32_t size) const;

  // Replaces the contents with the strings of a block; slot i receives the block's i-th
  // string. Returns 1 when loaded. A malformed header or an offset table that does not
  // fit in size gives 0 with the pool unchanged; an entry whose string does not lie
  // inside size (NUL included) loads as the empty string. Running out of memory part way
  // leaves the pool empty and gives 0.
  virtual int Deserialize(const void* block, uint32_t size);

  // As Deserialize, but the pool reads the block where it lies, in owner's buffer, which it
  // keeps alive instead of copying the block.
  int Load(std::shared_ptr<const uint8_t[]> owner, const uint8_t* block, uint32_t size);

  // Frees every string and forgets the cached well-known slots; numbering restarts at 0.
  virtual void Clear();

  virtual uint32_t GetCount() const;

  // The slot of a string equal to text, or -1 (also for a null text, and when memory runs
  // out examining a loaded pool).
  virtual SoupSlotID Find(const char16_t* text) const = 0;

  // Appends a copy of text as a new slot, even when an equal string is present; -1 for a
  // null text or when memory runs out, the pool then being unchanged.
  virtual SoupSlotID Add(const char16_t* text) = 0;

  // Replaces this pool's strings with other's, keeping other's slot numbers. Stops at
  // the first string that cannot be copied for lack of memory.
  void CopyFrom(const CBaseSoup& other);

 protected:
  // Appends an owned copy of text under the lock, which the caller holds. Returns the
  // copy, or null (with nothing changed) when memory runs out or the slot numbers are
  // exhausted.
  const char16_t* AppendCopyLocked(const char16_t* text);

  // Takes back the string that AppendCopyLocked added last; the caller holds the lock.
  void PopLastLocked();

  // Number of strings; the caller holds the lock.
  size_t CountLocked() const { return loaded_ + added_.size(); }

  // A text as the pool holds it: UTF-16, or ASCII bytes of the loaded block not widened
  // yet (wide then null).
  struct TextView {
    const char16_t* wide = nullptr;
    std::string_view ascii;
  };

  // The text of a slot below CountLocked(), in an examined pool (where every text still in
  // the block is ASCII); the caller holds the lock.
  TextView ViewLocked(size_t slot) const;

  // True when the two texts have the same code units.
  static bool SameText(const TextView& a, const TextView& b);

  // Replaces the lookup index with one over every string held, each text naming the
  // last slot that holds it, as adding the strings in slot order leaves it; hashes holds
  // the SoupIndex::Hash of each slot's text. False, with the index empty, when memory runs
  // out. The caller holds the lock.
  virtual bool IndexAllLocked(const std::vector<uint32_t>& hashes) const = 0;

  // Examines a loaded pool that is not examined yet: widens its non-ASCII texts, so that
  // ViewLocked is true to every text, and builds the index. False when memory runs out,
  // the pool then still unexamined. The caller holds the lock.
  bool ExamineLocked() const;

  mutable support::AutoMutex lock_;

 private:
  // The UTF-16 text of a slot below CountLocked(), widened into the arena first when it
  // is still in the block; null when memory runs out. The caller holds the lock.
  const char16_t* WideLocked(size_t slot) const;

  // The UTF-16 text that the pool holds for a slot below CountLocked(): null for a text
  // of the block not widened yet. The caller holds the lock.
  const char16_t* HeldLocked(size_t slot) const;
  // Records wide as the widened text of the block's slot; false when memory runs out.
  // The caller holds the lock.
  bool KeepWideLocked(size_t slot, const char16_t* wide) const;

  // Slots 0 to loaded_-1 are the texts of the block last loaded; widened_ holds their
  // widened forms in the arena (null for one not widened yet), and is allocated only when
  // the first of them is widened. added_ holds the later slots' texts. Widening on demand
  // changes what a const pool holds, always under the lock.
  size_t loaded_ = 0;
  mutable std::vector<const char16_t*> widened_;
  std::vector<const char16_t*> added_;
  mutable StringArena arena_;
  // The slot of keyword (non-empty, ASCII) in a pool not examined yet, by a scan from the
  // last slot down, so that it names the slot the index would; -1 when absent. The caller
  // holds the lock.
  SoupSlotID ScanLocked(const char16_t* keyword) const;

  // The buffer of the block last loaded, and the reader over the block within it.
  std::shared_ptr<const uint8_t[]> block_;
  SoupBlockReader blockReader_;
  // False from a load until ExamineLocked has run.
  mutable bool examined_ = true;
  // Slot of each well-known key's keyword, by row (id - 5000); -1 until interned
  // through GetWellKnownSlot.
  std::array<SoupSlotID, kWellKnownKeyCount> well_known_slots_;
};

}  // namespace model
