// Feeds arbitrary bytes to the resource module reader as an image and looks up the
// resources that extension modules carry, touching every byte of what is found so that a
// span reaching outside the image shows.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/resource_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using platform::ResourceId;
  std::unique_ptr<platform::ResourceModule> module =
      platform::ResourceModule::FromBytes(std::vector<uint8_t>(data, data + size));
  if (module == nullptr) return 0;

  const ResourceId ppd = ResourceId::Name(u"ppd");
  const ResourceId lookups[][2] = {
      {ppd, ResourceId::Name(u"IDR_PPDEXTENSIONS")},
      {ppd, ResourceId::Name(u"EMPTY")},
      {ResourceId::Number(300), ResourceId::Number(7)},
  };
  // The last two bytes of the input choose one more language to ask for.
  uint16_t language = size >= 2 ? static_cast<uint16_t>(data[size - 2] | data[size - 1] << 8) : 0;
  volatile uint8_t sink = 0;
  for (const auto& [type, name] : lookups) {
    for (uint16_t asked : {uint16_t{0x0409}, uint16_t{0x0407}, language}) {
      std::span<const uint8_t> found;
      if (!module->Find(type, name, asked, &found)) continue;
      for (uint8_t byte : found) sink = sink ^ byte;
    }
  }
  return 0;
}
