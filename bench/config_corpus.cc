// config_corpus: the cost of a configuration over a corpus of printer descriptions,
// measured against libcups's own parser of the same files in the same run.
//
//   config_corpus [--repeat N] --list FILE     (one description path per line)
//   config_corpus [--repeat N] PPD...
//   config_corpus --warm-only [--repeat N] ...   (only the warm load, for a profiler)
//   config_corpus --cold-only [--repeat N] ...   (only the cold build, for a profiler)
//
// For every file, one after the other so that a change of machine load hits all of them
// alike, it times (CPU time of this thread, plus wall time):
//   cups   ppdOpenFile of the description (ppdClose is not counted);
//   cold   a fresh configuration's GetPool and GetDefaults with no cache file beside the
//          description: parse, blocks, model, constraints and the cache write;
//   warm   a fresh configuration's GetPool and GetDefaults from the cache file just written.
// The file is read once untimed first, so no one pays for the disk. With --repeat N each
// step is repeated N times and the fastest time of each counts. It prints the totals,
// each ours as a ratio to cups, and the memory that a warm configuration holds (malloc'd
// bytes still in use after the load, against a baseline taken just before it) as a ratio to
// its description's size: over the corpus and the largest of any one file.
//
// The cache files are written beside the descriptions: run it on a scratch copy.
#include <malloc.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <cups/ppd.h>

#include "config/cfg_settings.h"
#include "config/cfg_settings_manager.h"
#include "ppd/file_io_plugin.h"
#include "ppd/res_io_plugin.h"
#include "support/path_helpers.h"
#include "platform/codepage.h"

namespace {

struct Times {
  double cpu = 0;
  double wall = 0;
  Times& operator+=(const Times& other) {
    cpu += other.cpu;
    wall += other.wall;
    return *this;
  }
};

double Now(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Times one call of step, the fastest of repeat calls.
template <typename Step>
Times Measure(int repeat, Step step) {
  Times best{1e30, 1e30};
  for (int i = 0; i < repeat; ++i) {
    const double cpu = Now(CLOCK_THREAD_CPUTIME_ID);
    const double wall = Now(CLOCK_MONOTONIC);
    step();
    best.cpu = std::min(best.cpu, Now(CLOCK_THREAD_CPUTIME_ID) - cpu);
    best.wall = std::min(best.wall, Now(CLOCK_MONOTONIC) - wall);
  }
  return best;
}

// A configuration with its plug-ins, made as the configuration manager makes one.
class Configuration {
 public:
  explicit Configuration(const std::u16string& path) {
    char16_t cachePath[config::kMaxPath];
    char16_t modulePath[config::kMaxPath];
    support::ReplaceExtension(cachePath, config::kMaxPath, path.c_str(), u".PBJ");
    const bool module = support::ReplaceExtension(modulePath, config::kMaxPath, path.c_str(), u".LAN");
    if (module) resources_.Init(modulePath, nullptr, u"PPD", nullptr, 0);
    cache_.Init(cachePath);
    settings_ = std::make_unique<config::CfgSettings>(path.c_str(), &files_, &cache_,
                                                      module ? u"IDR_PPDEXTENSIONS" : nullptr,
                                                      module ? &resources_ : nullptr);
  }
  // Both parts of the model; false when either cannot be had.
  bool Load() { return settings_->GetPool() != nullptr && settings_->GetDefaults() != nullptr; }
  void Drop() { settings_.reset(); }

 private:
  PPDParser::CResIOPlugIn resources_;
  PPDParser::CFileIOPlugIn files_;
  PPDParser::CFileIOPlugIn cache_;
  std::unique_ptr<config::CfgSettings> settings_;
};

std::u16string FromUtf8(const std::string& text) {
  std::u16string out(text.size(), u'\0');
  out.resize(platform::MultiByteToUtf16(platform::kCodePageUtf8, text.data(), text.size(), out.data(),
                                        out.size()));
  return out;
}

void ReadOnce(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char buffer[1 << 16];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
  }
}

std::string CachePath(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  const size_t end = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : path.size();
  return path.substr(0, end) + ".PBJ";
}

// A warm load, and the configuration dropped; a function of its own so that a profiler can
// count it alone (valgrind --tool=callgrind --toggle-collect=LoadWarm).
[[gnu::noinline]] bool LoadWarm(const std::u16string& path) { return Configuration(path).Load(); }

// A cold build (the cache file removed first), and the configuration dropped; a function of
// its own for the same reason (--toggle-collect=BuildCold).
[[gnu::noinline]] bool BuildCold(const std::u16string& path, const std::string& cachePath) {
  unlink(cachePath.c_str());
  return Configuration(path).Load();
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 1;
  bool warmOnly = false;
  bool coldOnly = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--warm-only") == 0) {
      warmOnly = true;
    } else if (std::strcmp(argv[i], "--cold-only") == 0) {
      coldOnly = true;
    } else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--list") == 0 && i + 1 < argc) {
      std::ifstream list(argv[++i]);
      for (std::string line; std::getline(list, line);) {
        if (!line.empty()) files.push_back(line);
      }
    } else {
      files.emplace_back(argv[i]);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: config_corpus [--warm-only | --cold-only] [--repeat N] (--list FILE | PPD...)\n");
    return 2;
  }

  Times cups, cold, warm;
  uint64_t ppdBytes = 0;
  uint64_t heldBytes = 0;
  double worstHeld = 0;
  std::string worstFile;
  size_t measured = 0;
  size_t cupsFailed = 0;
  size_t ourFailed = 0;
  for (const std::string& file : files) {
    struct stat info{};
    if (stat(file.c_str(), &info) != 0) {
      ++ourFailed;
      continue;
    }
    ReadOnce(file);
    const std::u16string path = FromUtf8(file);
    const std::string cachePath = CachePath(file);

    if (warmOnly) {
      bool ok = Configuration(path).Load();  // makes the cache file if there is none
      for (int i = 0; i < repeat; ++i) ok = LoadWarm(path) && ok;
      if (!ok) ++ourFailed;
      continue;
    }
    if (coldOnly) {
      bool ok = true;
      for (int i = 0; i < repeat; ++i) ok = BuildCold(path, cachePath) && ok;
      if (!ok) ++ourFailed;
      continue;
    }
    bool cupsOk = true;
    const Times cupsTime = Measure(repeat, [&] {
      ppd_file_t* ppd = ppdOpenFile(file.c_str());
      cupsOk = ppd != nullptr;
      if (ppd != nullptr) ppdClose(ppd);
    });
    if (!cupsOk) ++cupsFailed;

    bool ok = true;
    const Times coldTime = Measure(repeat, [&] {
      unlink(cachePath.c_str());
      Configuration configuration(path);
      ok = configuration.Load() && ok;
    });
    const Times warmTime = Measure(repeat, [&] { ok = LoadWarm(path) && ok; });
    // Once more, untimed: mallinfo2 walks the allocator's lists and costs as much as a load.
    size_t held = 0;
    {
      const size_t before = mallinfo2().uordblks;
      Configuration configuration(path);
      ok = configuration.Load() && ok;
      held = mallinfo2().uordblks - before;
    }
    if (!ok) {
      ++ourFailed;
      continue;
    }
    ++measured;
    cups += cupsTime;
    cold += coldTime;
    warm += warmTime;
    ppdBytes += static_cast<uint64_t>(info.st_size);
    heldBytes += held;
    const double ratio = static_cast<double>(held) / static_cast<double>(info.st_size);
    if (ratio > worstHeld) {
      worstHeld = ratio;
      worstFile = file;
    }
  }

  std::printf("descriptions: %zu measured (%zu not built, %zu not read by libcups), %.1f MB, repeat %d\n",
              measured, ourFailed, cupsFailed, static_cast<double>(ppdBytes) / 1e6, repeat);
  std::printf("%-6s %10s %10s %10s %10s\n", "", "cpu s", "ratio", "wall s", "ratio");
  for (const auto& [name, times] : {std::pair{"cups", cups}, std::pair{"cold", cold}, std::pair{"warm", warm}}) {
    std::printf("%-6s %10.3f %10.4f %10.3f %10.4f\n", name, times.cpu, times.cpu / cups.cpu, times.wall,
                times.wall / cups.wall);
  }
  std::printf("memory held per warm configuration: %.1f KB on average, %.4f of the description's size"
              " over the corpus, at most %.4f (%s)\n",
              measured ? static_cast<double>(heldBytes) / 1024.0 / static_cast<double>(measured) : 0.0,
              ppdBytes ? static_cast<double>(heldBytes) / static_cast<double>(ppdBytes) : 0.0, worstHeld,
              worstFile.c_str());
  return measured > 0 ? 0 : 1;
}
