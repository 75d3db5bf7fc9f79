#include "model/base_soup.h"

#include <cstring>
#include <limits>
#include <string_view>
#include <new>

#include "model/soup_block.h"

namespace model {

namespace {

size_t TextLength(const char16_t* text) {
  return std::char_traits<char16_t>::length(text);
}

}  // namespace

CBaseSoup::CBaseSoup() { strings_.reserve(kReservedSlots); }

CBaseSoup::~CBaseSoup() = default;

SoupSlotID CBaseSoup::Intern(const char16_t* text) {
  if (text == nullptr) return SoupSlotID();
  const SoupSlotID found = Find(text);
  if (found.valid()) return found;
  return Add(text);
}

const char16_t* CBaseSoup::GetString(SoupSlotID slot) const {
  support::AutoLock hold(lock_);
  if (!slot.valid() || static_cast<size_t>(slot.value()) >= strings_.size()) return nullptr;
  return strings_[static_cast<size_t>(slot.value())];
}

SoupSlotID CBaseSoup::Intern(std::u16string text) { return Intern(text.c_str()); }

SoupSlotID CBaseSoup::GetWellKnownSlot(int id, int intern) {
  const WellKnownKey* key = FindWellKnownKey(id);
  if (key == nullptr) return SoupSlotID();
  const int row = id - kFirstWellKnownKey;  // in range, so it cannot overflow
  const char16_t* keyword = nullptr;
  {
    support::AutoLock hold(lock_);
    if (key->id != id) return SoupSlotID();
    if (well_known_slots_[row].valid() || intern == 0) return well_known_slots_[row];
    keyword = key->keyword;
  }
  // Intern takes the lock itself, and the lock does not nest.
  const SoupSlotID slot = Intern(keyword);
  support::AutoLock hold(lock_);
  well_known_slots_[row] = slot;
  return slot;
}

uint32_t CBaseSoup::Serialize(void* buffer, uint32_t size) const {
  support::AutoLock hold(lock_);
  const uint64_t fixed = SoupFixedSize(strings_.size());
  if (buffer == nullptr) {
    uint64_t total = fixed;
    for (const char16_t* text : strings_) total += SoupEncodedSize(text, TextLength(text));
    return total > std::numeric_limits<uint32_t>::max() ? 0 : static_cast<uint32_t>(total);
  }
  if (fixed > std::numeric_limits<uint32_t>::max()) return 0;
  if (size < fixed) return static_cast<uint32_t>(fixed);

  SoupBlockWriter writer(static_cast<uint8_t*>(buffer), size,
                         static_cast<uint32_t>(strings_.size()));
  for (size_t slot = 0; slot < strings_.size(); ++slot) {
    const char16_t* text = strings_[slot];
    writer.Append(static_cast<uint32_t>(slot), text, TextLength(text));
  }
  return writer.Finish();
}

int CBaseSoup::Deserialize(const void* block, uint32_t size) {
  SoupBlockReader reader;
  if (!reader.Open(block, size)) return 0;
  Clear();
  // The strings are converted under one hold of the lock into one stretch of the arena,
  // sized from the block first, and indexed once at the end, as adding them one by one
  // would have indexed them.
  support::AutoLock hold(lock_);
  uint64_t units = 0;
  for (uint32_t i = 0; i < reader.count(); ++i) units += reader.Text(i).size() + 1;
  bool loaded = units <= SIZE_MAX / sizeof(char16_t) && arena_.Reserve(static_cast<size_t>(units));
  try {
    if (loaded) strings_.reserve(reader.count());
  } catch (const std::bad_alloc&) {
    loaded = false;
  }
  for (uint32_t i = 0; loaded && i < reader.count(); ++i) {
    const std::string_view text = reader.Text(i);
    char16_t* copy = arena_.Allocate(text.size() + 1);
    if (copy == nullptr) {
      loaded = false;
      break;
    }
    const size_t length = SoupBlockReader::ToUtf16(text, copy);
    copy[length] = u'\0';
    arena_.ShrinkLast(text.size() - length);
    strings_.push_back(copy);
  }
  if (loaded && IndexAllLocked()) return 1;
  Clear();
  return 0;
}

void CBaseSoup::Clear() {
  strings_.clear();
  arena_.Clear();
  well_known_slots_.fill(SoupSlotID());
}

uint32_t CBaseSoup::GetCount() const {
  support::AutoLock hold(lock_);
  return static_cast<uint32_t>(strings_.size());
}

void CBaseSoup::CopyFrom(const CBaseSoup& other) {
  if (&other == this) return;
  support::AutoLock hold(other.lock_);
  Clear();
  for (const char16_t* text : other.strings_) {
    if (!Add(text).valid()) return;
  }
}

const char16_t* CBaseSoup::AppendCopyLocked(const char16_t* text) {
  if (strings_.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max())) return nullptr;
  const size_t units = TextLength(text) + 1;
  char16_t* copy = arena_.Allocate(units);
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, units * sizeof(char16_t));
  try {
    strings_.push_back(copy);
  } catch (const std::bad_alloc&) {
    arena_.ShrinkLast(units);
    return nullptr;
  }
  return copy;
}

void CBaseSoup::PopLastLocked() {
  arena_.ShrinkLast(TextLength(strings_.back()) + 1);
  strings_.pop_back();
}

}  // namespace model
