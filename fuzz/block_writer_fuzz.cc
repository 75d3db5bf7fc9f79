// Parses arbitrary bytes as a printer description and compiles every entry list and the
// constraints into blocks, sized first and then filled as the configuration does. Aborts
// when a filled block is larger than its sizing pass said, or does not open through the
// block views; the sanitizers catch any write outside the buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ppd/constraint_block_view.h"
#include "ppd/key_list_view.h"
#include "ppd/settings.h"
#include "tests/ppd/memory_plugin.h"

namespace {

// Interns like the configuration's pool: new texts get the next number, empty ones none.
uint16_t Intern(void* context, const char16_t* text, int) {
  auto& ids = *static_cast<std::map<std::u16string, uint16_t>*>(context);
  if (*text == u'\0') return PPDParser::kNoId;
  return ids.emplace(text, static_cast<uint16_t>(ids.size())).first->second;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace PPDParser;
  auto store = std::make_shared<MemoryPlugIn::Store>();
  store->sources[u"a"] = std::string(reinterpret_cast<const char*>(data), size);
  MemoryPlugIn maker(store);
  CPPDSettings settings(&maker);
  settings.Parse(u"a");
  settings.BuildEntries();

  std::map<std::u16string, uint16_t> ids;
  for (int list = 0; list < kEntryListCount; ++list) {
    const uint32_t sized = settings.WriteListBlock(list, Intern, &ids, nullptr, 0);
    std::vector<uint8_t> block(sized);
    const uint32_t filled = settings.WriteListBlock(list, Intern, &ids, block.data(), sized);
    if (filled > sized) std::abort();
    KeyListView view;
    if (!view.Open(block.data(), filled)) std::abort();
    for (uint32_t i = 0; i < view.recordCount(); ++i) {
      if (!view.Record(i)) std::abort();
    }
  }
  const uint32_t sized = settings.WriteConstraintBlock(Intern, &ids, nullptr, 0);
  std::vector<uint8_t> block(sized);
  const uint32_t filled = settings.WriteConstraintBlock(Intern, &ids, block.data(), sized);
  if (filled > sized) std::abort();
  ConstraintBlockView view;
  if (!view.Open(block.data(), filled)) std::abort();
  return 0;
}
