#include "service/bidi_share.h"

#include <atomic>
#include <bit>
#include <string_view>

#include "platform/tick.h"
#include "support/format.h"
#include "support/path_helpers.h"

namespace service {
namespace {

// The record's words are little-endian whatever the host; a word is accessed as one
// aligned 32-bit atomic so that a reader in another process (or thread) never sees half a
// write.
uint32_t ToLittleEndian(uint32_t value) {
  if constexpr (std::endian::native == std::endian::little) {
    return value;
  } else {
    return __builtin_bswap32(value);
  }
}

// The registry's name: base name, colon, GUID; empty when it cannot be formed.
std::u16string RegistryNameOf(const char16_t* guid, const char16_t* libraryFileName) {
  if (guid == nullptr || libraryFileName == nullptr) return {};
  std::unique_ptr<char16_t[]> base(support::GetBaseName(libraryFileName));
  if (!base) return {};
  std::unique_ptr<char16_t[]> name(support::FormatAlloc(u"%s:%s", base.get(), guid));
  return name ? std::u16string(name.get()) : std::u16string();
}

// The liveness marks that back the counts: every object that counts a registration or a
// server instance holds the mark of that count for as long as it does.
constexpr unsigned kClientMark = 0;
constexpr unsigned kServerMark = 1;
static_assert(kServerMark < platform::SharedMemory::kMaxMarks);

}  // namespace

CBiDiShare::CBiDiShare(const char16_t* guid, const char16_t* libraryFileName)
    : name_(RegistryNameOf(guid, libraryFileName)) {
  hasName_ = !name_.empty();
  std::u16string_view mappingName = hasName_ ? std::u16string_view(name_)
                                    : guid    ? std::u16string_view(guid)
                                              : std::u16string_view();
  // A new record: all words 0, then the creation tick, before any other process sees it.
  mapping_ = platform::SharedMemory::Open(
      platform::SharedMemory::Kind::kMapping, mappingName, kRegistrySize, [](void* data) {
        auto* bytes = static_cast<uint8_t*>(data);
        for (size_t i = 0; i < kRegistrySize; ++i) bytes[i] = 0;
        std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(bytes + kLastActivityTickOffset))
            .store(ToLittleEndian(platform::TickCount()), std::memory_order_relaxed);
      });
  if (!mapping_) {
    hasName_ = false;
    name_.clear();
    return;
  }
  view_ = static_cast<uint8_t*>(mapping_->data());
  creator_ = mapping_->created();
}

CBiDiShare::~CBiDiShare() = default;

uint32_t CBiDiShare::Load(size_t offset) const {
  if (view_ == nullptr) return 0;
  auto* word = reinterpret_cast<uint32_t*>(view_ + offset);
  return ToLittleEndian(std::atomic_ref<uint32_t>(*word).load(std::memory_order_acquire));
}

void CBiDiShare::Store(size_t offset, uint32_t value) {
  if (view_ == nullptr) return;
  auto* word = reinterpret_cast<uint32_t*>(view_ + offset);
  std::atomic_ref<uint32_t>(*word).store(ToLittleEndian(value), std::memory_order_release);
}

uint32_t CBiDiShare::BackedCount(size_t offset, unsigned mark) {
  uint32_t count = Load(offset);
  // Counted by processes that are all gone (killed before they could give their counts
  // back): nobody is there, so the count is 0, and is written so.
  if (count != 0 && !mapping_->IsMarkHeld(mark)) {
    count = 0;
    Store(offset, 0);
  }
  return count;
}

uint32_t CBiDiShare::Add(size_t offset, unsigned mark, uint32_t& own) {
  if (view_ == nullptr) return 0;
  // What the dead left is repaired before this object's mark backs the count; without
  // its mark the new count could be taken for a dead process's and dropped.
  const uint32_t count = BackedCount(offset, mark) + 1;
  if (own == 0 && !mapping_->HoldMark(mark)) return 0;
  Store(offset, count);
  ++own;
  return count;
}

uint32_t CBiDiShare::Remove(size_t offset, unsigned mark, uint32_t& own) {
  if (view_ == nullptr) return 0;
  uint32_t count = BackedCount(offset, mark);
  if (own == 0) return count;
  if (count > 0) Store(offset, --count);
  if (--own == 0) mapping_->ReleaseMark(mark);
  return count;
}

uint32_t CBiDiShare::RegisteredClientCount() {
  return view_ == nullptr ? 0 : BackedCount(kRegisteredClientCountOffset, kClientMark);
}

uint32_t CBiDiShare::ServerInstanceCount() {
  return view_ == nullptr ? 0 : BackedCount(kServerInstanceCountOffset, kServerMark);
}

uint32_t CBiDiShare::AddServerInstance() {
  return Add(kServerInstanceCountOffset, kServerMark, ownServers_);
}

uint32_t CBiDiShare::RemoveServerInstance() {
  return Remove(kServerInstanceCountOffset, kServerMark, ownServers_);
}

uint32_t CBiDiShare::LastActivityTick() const { return Load(kLastActivityTickOffset); }

uint32_t CBiDiShare::RegisterClient() {
  return Add(kRegisteredClientCountOffset, kClientMark, ownClients_);
}

uint32_t CBiDiShare::UnregisterClient() {
  return Remove(kRegisteredClientCountOffset, kClientMark, ownClients_);
}

void CBiDiShare::RefreshActivity() { SetLastActivityTick(platform::TickCount()); }

void CBiDiShare::SetLastActivityTick(uint32_t tick) { Store(kLastActivityTickOffset, tick); }

}  // namespace service
