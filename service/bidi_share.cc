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

uint32_t CBiDiShare::RegisteredClientCount() { return Load(kRegisteredClientCountOffset); }

uint32_t CBiDiShare::ServerInstanceCount() { return Load(kServerInstanceCountOffset); }

uint32_t CBiDiShare::AddServerInstance() {
  if (view_ == nullptr) return 0;
  const uint32_t count = ServerInstanceCount() + 1;
  Store(kServerInstanceCountOffset, count);
  ++ownServers_;
  return count;
}

uint32_t CBiDiShare::RemoveServerInstance() {
  if (view_ == nullptr) return 0;
  uint32_t count = ServerInstanceCount();
  if (ownServers_ == 0) return count;
  if (count > 0) Store(kServerInstanceCountOffset, --count);
  --ownServers_;
  return count;
}

uint32_t CBiDiShare::LastActivityTick() const { return Load(kLastActivityTickOffset); }

uint32_t CBiDiShare::RegisterClient() {
  if (view_ == nullptr) return 0;
  const uint32_t count = RegisteredClientCount() + 1;
  Store(kRegisteredClientCountOffset, count);
  ++ownClients_;
  return count;
}

uint32_t CBiDiShare::UnregisterClient() {
  if (view_ == nullptr) return 0;
  uint32_t count = RegisteredClientCount();
  if (ownClients_ == 0) return count;
  if (count > 0) Store(kRegisteredClientCountOffset, --count);
  --ownClients_;
  return count;
}

void CBiDiShare::RefreshActivity() { SetLastActivityTick(platform::TickCount()); }

void CBiDiShare::SetLastActivityTick(uint32_t tick) { Store(kLastActivityTickOffset, tick); }

}  // namespace service
