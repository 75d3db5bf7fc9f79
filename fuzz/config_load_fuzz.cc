// Loads a whole configuration the way the service does, with arbitrary bytes as the cache
// file beside a fixed printer description: a configuration manager registers the
// description (its extension module and cache file named after it), and the pool, the
// default settings and a key forest of every key-list block are asked for, as a session
// does. Then every default setting is read, its feature code made, and set again through
// the text of each of its options, as a controller's answer would set it. A damaged file
// must either be refused (the configuration is then rebuilt from the description) or
// load into a model whose every read stays inside its blocks.
//
// The description is copied once into a scratch folder with the modification time that
// the seed files carry, so that their blocks pass the staleness test; the mutator keeps
// every mutated file laid out with its checks right (cache_file_mutator.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/cfg_settings.h"
#include "config/cfg_settings_manager.h"
#include "fuzz/cache_file_mutator.h"
#include "model/key_data.h"
#include "platform/file.h"
#include "support/path_helpers.h"

namespace {

// The modification time of the description, as the seed cache files record it.
constexpr int64_t kPpdTime = 1700000000;
constexpr char kPpdSource[] = BIDI_SOURCE_DIR "/tests/data/config/every_key_class.ppd";

// The blocks a configuration reads back: the key lists and the pool.
constexpr uint32_t kReadBlocks = 0x7F | 1u << config::kPoolBlock;

void Check(bool condition) {
  if (!condition) std::abort();
}

// The scratch folder with the description in it; removed at exit.
struct Scratch {
  std::string folder;
  std::string ppd;
  std::string cache;
  std::u16string ppdPath;
};

const Scratch& GetScratch() {
  static const Scratch scratch = [] {
    Scratch s;
    char folder[] = "/tmp/config_load_fuzz.XXXXXX";
    Check(mkdtemp(folder) != nullptr);
    s.folder = folder;
    s.ppd = s.folder + "/printer.ppd";
    s.cache = s.folder + "/printer.PBJ";
    std::ifstream in(kPpdSource, std::ios::binary);
    Check(in.good());
    std::ofstream(s.ppd, std::ios::binary) << in.rdbuf();
    const timespec times[2] = {{kPpdTime, 0}, {kPpdTime, 0}};
    Check(utimensat(AT_FDCWD, s.ppd.c_str(), times, 0) == 0);
    s.ppdPath = std::u16string(s.ppd.begin(), s.ppd.end());
    std::atexit([] {
      const Scratch& done = GetScratch();
      std::remove(done.cache.c_str());
      std::remove(done.ppd.c_str());
      rmdir(done.folder.c_str());
    });
    return s;
  }();
  return scratch;
}

void WriteCacheFile(const std::string& path, const uint8_t* data, size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  Check(fd >= 0);
  Check(size == 0 || write(fd, data, size) == static_cast<ssize_t>(size));
  close(fd);
}

// Size, then fill into a buffer of exactly that size: the fill may not write more.
template <typename Char, typename Fn>
void CheckSizeThenFill(Fn fn) {
  const uint32_t needed = fn(static_cast<Char*>(nullptr), 0u);
  if (needed == 0 || needed > (1u << 22)) return;
  std::vector<Char> out(needed);
  Check(fn(out.data(), needed) <= needed);
}

// Reads a default setting every way a session does, then sets a copy of it to each of
// its options and to its own value.
void UseSetting(config::CfgSettings& cfg, config::Pool& pool, model::OptionForest& forest,
                const model::CKeySetting& setting) {
  CheckSizeThenFill<char16_t>([&](char16_t* o, uint32_t n) { return setting.GetText(&pool, o, n); });
  CheckSizeThenFill<char16_t>([&](char16_t* o, uint32_t n) { return setting.GetFeatureW(&cfg, o, n); });
  CheckSizeThenFill<char>([&](char* o, uint32_t n) { return setting.GetFeatureA(&cfg, o, n); });
  CheckSizeThenFill<char16_t>([&](char16_t* o, uint32_t n) { return setting.GetCommentW(&cfg, o, n); });
  setting.GetInvocation(&cfg);
  CheckSizeThenFill<uint8_t>([&](uint8_t* o, uint32_t n) { return setting.GetBinary(&pool, o, n); });

  const char16_t* keyword = pool.GetString(setting.GetKeySlot());
  if (keyword == nullptr || *keyword == u'\0') return;
  const std::u16string name(keyword + 1);
  std::unique_ptr<model::CKeySetting> copy = setting.Clone();
  Check(copy != nullptr);
  if (const std::vector<model::COptData>* options = forest.GetOptions(setting.GetKeySlot())) {
    for (const model::COptData& option : *options) {
      const char16_t* value = pool.GetString(option.id());
      if (value != nullptr) copy->SetText(&pool, &forest, name.c_str(), value);
    }
  }
  const uint32_t length = setting.GetText(&pool, nullptr, 0);
  std::vector<char16_t> text(length + 1);
  setting.GetText(&pool, text.data(), length);
  // keyword, NUL, value: the value follows the keyword's terminator.
  const std::u16string pair(text.data(), length);
  const size_t split = pair.find(u'\0');
  if (split != std::u16string::npos) {
    copy->SetText(&pool, &forest, name.c_str(), pair.c_str() + split + 1);
  }
  CheckSizeThenFill<char16_t>([&](char16_t* o, uint32_t n) { return copy->GetText(&pool, o, n); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const Scratch& scratch = GetScratch();
  WriteCacheFile(scratch.cache, data, size);

  // A manager of its own rather than the process's, so that every input starts with a
  // configuration that has loaded nothing; registered as the service registers one.
  config::CfgSettingsManager manager;
  char16_t modulePath[config::kMaxPath];
  Check(support::ReplaceExtension(modulePath, config::kMaxPath, scratch.ppdPath.c_str(), u".LAN"));
  config::CfgSettings* cfg = manager.Acquire(scratch.ppdPath.c_str(), modulePath, u"IDR_PPDEXTENSIONS");
  Check(cfg != nullptr);

  config::Pool* pool = cfg->GetPool();
  model::KVCache* defaults = cfg->GetDefaults();
  model::OptionForest forest;
  for (int index = 0; index < 7; ++index) cfg->FillKeyForest(index, &forest);
  // The fixed description always builds, so a refused file still gives a model.
  Check(pool != nullptr && defaults != nullptr);
  for (const auto& [key, proxy] : *defaults) {
    if (proxy.setting() != nullptr) UseSetting(*cfg, *pool, forest, *proxy.setting());
  }
  manager.Release(scratch.ppdPath.c_str(), cfg);
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size,
                                          unsigned int seed) {
  return fuzz::MutateCacheFile(data, size, max_size, seed, kReadBlocks);
}

extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* data1, size_t size1,
                                            const uint8_t* data2, size_t size2, uint8_t* out,
                                            size_t max_out_size, unsigned int seed) {
  return fuzz::CrossOverCacheFiles(data1, size1, data2, size2, out, max_out_size, seed);
}
