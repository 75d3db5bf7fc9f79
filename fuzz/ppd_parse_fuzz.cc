// Parses arbitrary bytes as a printer description and files its entries.
//
// The input holds up to three sources, "a", "b" and "c", separated by the byte 0x1E;
// "a" is the description and may include the others (or itself), so include chains and
// cycles are reached too.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "ppd/settings.h"
#include "tests/ppd/memory_plugin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using PPDParser::MemoryPlugIn;
  auto store = std::make_shared<MemoryPlugIn::Store>();
  std::string input(reinterpret_cast<const char*>(data), size);
  const char16_t* names[] = {u"a", u"b", u"c"};
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    size_t end = i < 2 ? input.find('\x1E', start) : std::string::npos;
    store->sources[names[i]] = input.substr(start, end == std::string::npos ? end : end - start);
    if (end == std::string::npos) break;
    start = end + 1;
  }

  MemoryPlugIn maker(store);
  PPDParser::CPPDSettings settings(&maker);
  settings.Parse(u"a");
  settings.BuildEntries();
  return 0;
}
