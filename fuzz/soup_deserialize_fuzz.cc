// Feeds arbitrary bytes to the string pool's block reader, as a damaged cache file would.
// Whatever loads must serialize again to a block that loads back to the same strings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "model/str_soup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  // An exact-size copy, so that any read past the block is caught.
  std::unique_ptr<uint8_t[]> block(new uint8_t[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(block.get(), data, size);

  model::CStrSoupTmplt<model::LessSensitive> pool;
  pool.Intern(u"before");
  if (pool.Deserialize(size == 0 ? nullptr : block.get(), static_cast<uint32_t>(size)) == 0) {
    if (pool.GetCount() != 1) std::abort();  // a rejected block leaves the pool alone
    return 0;
  }

  const uint32_t needed = pool.Serialize(nullptr, 0);
  std::unique_ptr<uint8_t[]> again(new uint8_t[needed]);
  if (pool.Serialize(again.get(), needed) != needed) std::abort();
  model::CStrSoupTmplt<model::LessSensitive> reloaded;
  if (reloaded.Deserialize(again.get(), needed) != 1) std::abort();
  if (reloaded.GetCount() != pool.GetCount()) std::abort();
  for (uint32_t i = 0; i < pool.GetCount(); ++i) {
    const model::SoupSlotID slot(static_cast<int32_t>(i));
    const std::u16string a = pool.GetString(slot);
    if (a != reloaded.GetString(slot)) std::abort();
  }
  return 0;
}
