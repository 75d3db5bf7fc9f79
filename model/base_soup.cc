/*
 * Implements a string pool whose slots form one sequence: first the texts of the loaded block,
 * then those added later. Reads go through HeldLocked, which finds a text already in UTF-16, and
 * fall back to the block reader, so a loaded text is converted at most once and then keeps its
 * address. GetWellKnownSlot can answer from a freshly loaded pool by scanning, while Serialize
 * first calls ExamineLocked to widen the non-ASCII texts and build the index. Methods ending in
 * Locked expect the caller to hold lock_, which must not be taken twice.
 */
#include "model/base_soup.h"

#include <cstring>
#include <limits>
#include <new>
#include <string_view>

#include "model/soup_block.h"
#include "model/soup_index.h"

namespace model {

namespace {

size_t TextLength(const char16_t* text) {
  return std::char_traits<char16_t>::length(text);
}

// Compares UTF-16 units with ASCII bytes, each byte standing for the unit of its value.
bool SameWideAscii(const char16_t* wide, std::string_view ascii) {
  for (const char byte : ascii) {
    if (*wide != static_cast<char16_t>(byte)) return false;  // the NUL ends wide here too
    ++wide;
  }
  // Rejects a mere prefix: "PageSize" against "Page" passes the loop but stops here at "S".
  return *wide == u'\0';
}

// An empty text counts as ASCII, so GetWellKnownSlot tests for emptiness separately.
bool IsAscii(const char16_t* text) {
  for (; *text != u'\0'; ++text) {
    if (*text > 0x7F) return false;
  }
  return true;
}

}  // namespace

CBaseSoup::CBaseSoup() = default;

CBaseSoup::~CBaseSoup() = default;

SoupSlotID CBaseSoup::Intern(const char16_t* text) {
  if (text == nullptr) return SoupSlotID();
  const SoupSlotID found = Find(text);
  if (found.valid()) return found;
  return Add(text);
}

const char16_t* CBaseSoup::GetString(SoupSlotID slot) const {
  support::AutoLock hold(lock_);
  if (!slot.valid() || static_cast<size_t>(slot.value()) >= CountLocked()) return nullptr;
  return WideLocked(static_cast<size_t>(slot.value()));
}

SoupSlotID CBaseSoup::Intern(std::u16string text) { return Intern(text.c_str()); }

SoupSlotID CBaseSoup::GetWellKnownSlot(int id, int intern) {
  const WellKnownKey* key = FindWellKnownKey(id);
  if (key == nullptr) return SoupSlotID();
  // For example, id 5012 gives row 12.
  const int row = id - kFirstWellKnownKey;  // in range, so it cannot overflow
  const char16_t* keyword = nullptr;
  {
    support::AutoLock hold(lock_);
    if (key->id != id) return SoupSlotID();
    if (well_known_slots_[row].valid() || intern == 0) return well_known_slots_[row];
    keyword = key->keyword;
  }
  SoupSlotID slot;
  {
    support::AutoLock hold(lock_);
    // This shortcut is for unexamined pools only. The keyword can be appended without touching the
    // index because ExamineLocked later indexes every slot, this one included; in an examined pool
    // the index would miss it, so there the work goes to Intern.
    if (!examined_ && *keyword != u'\0' && IsAscii(keyword)) {
      slot = ScanLocked(keyword);
      if (!slot.valid() && AppendCopyLocked(keyword) != nullptr) {
        slot = SoupSlotID(static_cast<int32_t>(CountLocked() - 1));
      }
    }
  }
  // Intern takes the lock itself, and the lock does not nest.
  if (!slot.valid()) slot = Intern(keyword);
  support::AutoLock hold(lock_);
  // An invalid slot stored after a failure reads as not cached, so the next call with intern
  // nonzero tries again.
  well_known_slots_[row] = slot;
  return slot;
}

uint32_t CBaseSoup::Serialize(void* buffer, uint32_t size) const {
  support::AutoLock hold(lock_);
  // Examining first leaves only ASCII texts unwidened, so the size pass can count such a text as
  // its bytes plus a NUL: "A4" takes 3.
  if (!ExamineLocked()) return 0;
  const size_t count = CountLocked();
  const uint64_t fixed = SoupFixedSize(count);
  if (buffer == nullptr) {
    // Summed in 64 bits so that a total beyond 32 bits is detected below instead of wrapping to a
    // small size.
    uint64_t total = fixed;
    for (size_t slot = 0; slot < count; ++slot) {
      const TextView text = ViewLocked(slot);
      total += text.wide != nullptr ? SoupEncodedSize(text.wide, TextLength(text.wide))
                                    : text.ascii.size() + 1;
    }
    return total > std::numeric_limits<uint32_t>::max() ? 0 : static_cast<uint32_t>(total);
  }
  if (fixed > std::numeric_limits<uint32_t>::max()) return 0;
  if (size < fixed) return static_cast<uint32_t>(fixed);

  SoupBlockWriter writer(static_cast<uint8_t*>(buffer), size,
                         static_cast<uint32_t>(count));
  for (size_t slot = 0; slot < count; ++slot) {
    // Filling widens every text still in the block, so unlike the size query it can run out of
    // arena memory on plain ASCII texts.
    const char16_t* text = WideLocked(slot);
    if (text == nullptr) return 0;
    writer.Append(static_cast<uint32_t>(slot), text, TextLength(text));
  }
  return writer.Finish();
}

int CBaseSoup::Deserialize(const void* block, uint32_t size) {
  SoupBlockReader reader;
  if (!reader.Open(block, size)) return 0;
  std::shared_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[size]);
  if (copy == nullptr) {
    Clear();
    return 0;
  }
  std::memcpy(copy.get(), block, size);
  // Taken before the call, since the move could empty copy before another argument reads it.
  const uint8_t* start = copy.get();
  return Load(std::move(copy), start, size);
}

// owner is held by value, so the buffer survives Clear dropping block_ even when both share it.
int CBaseSoup::Load(std::shared_ptr<const uint8_t[]> owner, const uint8_t* block, uint32_t size) {
  SoupBlockReader reader;
  if (owner == nullptr || !reader.Open(block, size)) return 0;
  Clear();
  support::AutoLock hold(lock_);
  loaded_ = reader.count();
  block_ = std::move(owner);
  blockReader_ = reader;
  examined_ = false;
  return 1;
}

// After a failure examined_ stays false, but texts already widened are kept; a retry finds them
// through HeldLocked and only hashes them.
bool CBaseSoup::ExamineLocked() const {
  if (examined_) return true;
  const size_t count = CountLocked();
  std::vector<uint32_t> hashes;
  try {
    hashes.resize(count);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // One pass over each text hashes it and tells whether it is ASCII; the others are
  // widened now, as the index compares texts in UTF-16.
  for (size_t i = 0; i < count; ++i) {
    if (const char16_t* wide = HeldLocked(i)) {
      hashes[i] = SoupIndex::Hash(wide);
      continue;
    }
    const std::string_view room = blockReader_.Room(static_cast<uint32_t>(i));
    size_t bytes = 0;
    bool ascii = false;
    hashes[i] = SoupIndex::HashText(room, &bytes, &ascii);
    if (ascii) continue;
    const std::string_view text = room.substr(0, bytes);
    char16_t* copy = arena_.Allocate(text.size() + 1);
    if (copy == nullptr) return false;
    const size_t length = SoupBlockReader::ToUtf16(text, copy);
    copy[length] = u'\0';
    // Returns the surplus: a two-byte character that becomes one unit reserved 3 units, needs 2
    // with the NUL, and gives back 1.
    arena_.ShrinkLast(text.size() - length);
    if (!KeepWideLocked(i, copy)) return false;
    // Hashed again from the UTF-16 form, the hash IndexAllLocked expects for each slot.
    hashes[i] = SoupIndex::Hash(copy);
  }
  if (!IndexAllLocked(hashes)) return false;
  examined_ = true;
  return true;
}

SoupSlotID CBaseSoup::ScanLocked(const char16_t* keyword) const {
  for (size_t slot = CountLocked(); slot-- > 0;) {
    if (const char16_t* wide = HeldLocked(slot)) {
      if (SameText(TextView{wide, {}}, TextView{keyword, {}})) {
        return SoupSlotID(static_cast<int32_t>(slot));
      }
      continue;
    }
    // A text still in the block is its UTF-8 bytes, which stand for the same units as
    // long as they are ASCII; a byte above 0x7F never decodes to an ASCII unit, so it
    // cannot match the keyword there either.
    const std::string_view room = blockReader_.Room(static_cast<uint32_t>(slot));
    size_t at = 0;
    while (at < room.size() && keyword[at] != u'\0' &&
           static_cast<char16_t>(static_cast<uint8_t>(room[at])) == keyword[at]) {
      ++at;
    }
    // Both texts must end together: keyword "A4" against "A4Small" stops at index 2, where the
    // block holds "S" and not a NUL.
    if (keyword[at] == u'\0' && at < room.size() && room[at] == '\0') {
      return SoupSlotID(static_cast<int32_t>(slot));
    }
  }
  return SoupSlotID();
}

void CBaseSoup::Clear() {
  loaded_ = 0;
  // widened_ and added_ point into the arena, so they are emptied together with it.
  widened_.clear();
  widened_.shrink_to_fit();
  added_.clear();
  arena_.Clear();
  block_.reset();
  blockReader_ = SoupBlockReader();
  // An empty pool has nothing to widen or index; Load sets this back to false after clearing.
  examined_ = true;
  well_known_slots_.fill(SoupSlotID());
}

uint32_t CBaseSoup::GetCount() const {
  support::AutoLock hold(lock_);
  return static_cast<uint32_t>(CountLocked());
}

void CBaseSoup::CopyFrom(const CBaseSoup& other) {
  if (&other == this) return;
  support::AutoLock hold(other.lock_);
  Clear();
  for (size_t slot = 0; slot < other.CountLocked(); ++slot) {
    const char16_t* text = other.WideLocked(slot);
    // Stops instead of skipping, as a skipped text would shift all later slot numbers. Add keeps
    // duplicates, which preserves the numbering too.
    if (text == nullptr || !Add(text).valid()) return;
  }
}

CBaseSoup::TextView CBaseSoup::ViewLocked(size_t slot) const {
  TextView view;
  view.wide = HeldLocked(slot);
  if (view.wide == nullptr) view.ascii = blockReader_.Text(static_cast<uint32_t>(slot));
  return view;
}

bool CBaseSoup::SameText(const TextView& a, const TextView& b) {
  if (a.wide == nullptr && b.wide == nullptr) return a.ascii == b.ascii;
  if (a.wide == nullptr) return SameWideAscii(b.wide, a.ascii);
  if (b.wide == nullptr) return SameWideAscii(a.wide, b.ascii);
  const char16_t* x = a.wide;
  const char16_t* y = b.wide;
  // Testing x alone for the NUL is enough, because the units must also be equal to go on.
  while (*x != u'\0' && *x == *y) {
    ++x;
    ++y;
  }
  return *x == *y;
}

const char16_t* CBaseSoup::HeldLocked(size_t slot) const {
  // With 10 loaded texts, slot 12 is added_[2].
  if (slot >= loaded_) return added_[slot - loaded_];
  return widened_.empty() ? nullptr : widened_[slot];
}

bool CBaseSoup::KeepWideLocked(size_t slot, const char16_t* wide) const {
  try {
    if (widened_.empty()) widened_.assign(loaded_, nullptr);
  } catch (const std::bad_alloc&) {
    return false;
  }
  widened_[slot] = wide;
  return true;
}

const char16_t* CBaseSoup::WideLocked(size_t slot) const {
  if (const char16_t* wide = HeldLocked(slot)) return wide;
  const std::string_view text = blockReader_.Text(static_cast<uint32_t>(slot));
  char16_t* copy = arena_.Allocate(text.size() + 1);
  if (copy == nullptr) return nullptr;
  const size_t length = SoupBlockReader::ToUtf16(text, copy);  // UTF-8 never gives more units
  copy[length] = u'\0';
  arena_.ShrinkLast(text.size() - length);
  if (!KeepWideLocked(slot, copy)) {
    // The earlier shrink left length + 1 units, still the arena's last allocation, so this undoes
    // it entirely.
    arena_.ShrinkLast(length + 1);
    return nullptr;
  }
  return copy;
}

const char16_t* CBaseSoup::AppendCopyLocked(const char16_t* text) {
  // Keeps every slot number within int32_t, which the casts to SoupSlotID rely on.
  if (CountLocked() >= static_cast<size_t>(std::numeric_limits<int32_t>::max())) return nullptr;
  const size_t units = TextLength(text) + 1;
  char16_t* copy = arena_.Allocate(units);
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, units * sizeof(char16_t));
  try {
    added_.push_back(copy);
  } catch (const std::bad_alloc&) {
    arena_.ShrinkLast(units);
    return nullptr;
  }
  return copy;
}

void CBaseSoup::PopLastLocked() {
  // Correct only while the added text is the arena's latest allocation, so nothing may be widened
  // between AppendCopyLocked and this call. The length is read from the text itself, hence before
  // the pop.
  arena_.ShrinkLast(TextLength(added_.back()) + 1);
  added_.pop_back();
}

}  // namespace model
