// The configuration manager: one configuration per file (its canonical path, compared
// exactly), handed out locked, with its extension module and cache file beside the
// description.
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "config/cfg_settings_manager.h"
#include "support/sleep.h"
#include "tests/config/config_fixture.h"

namespace config_test {
namespace {

using config::CfgSettings;
using config::CfgSettingsManager;

// On Linux two paths that differ only in letter case are two files, so two printers.
TEST(CfgSettingsManager, PathsCompareExactly) {
  ScratchDir dir;
  const std::u16string upper = U16(dir.Write("P.ppd", "*PPD-Adobe: \"4.3\"\n*UpperKey: A\n"));
  const std::u16string lower = U16(dir.Write("p.ppd", "*PPD-Adobe: \"4.3\"\n*LowerKey: B\n"));
  for (const auto& [path, own, other] : {std::tuple{upper, u"*UpperKey", u"*LowerKey"},
                                         std::tuple{lower, u"*LowerKey", u"*UpperKey"}}) {
    SCOPED_TRACE(U8(path.c_str()));
    CfgSettings* cfg = CfgSettingsManager::AcquireConfiguration(path.c_str());
    ASSERT_NE(cfg, nullptr);
    ASSERT_NE(cfg->GetDefaults(), nullptr);
    EXPECT_NE(cfg->GetDefaults()->Get(cfg->pool().Find(own)), nullptr);
    EXPECT_FALSE(cfg->pool().Find(other).valid());
    CfgSettingsManager::ReleaseConfiguration(path.c_str(), cfg);
  }
}

TEST(CfgSettingsManager, PathsOf260CharactersAreRefused) {
  std::u16string path = u"/bidi-manager-test/" + std::u16string(240 - 19, u'x') + u".ppd";
  path.resize(259, u'y');
  CfgSettings* accepted = CfgSettingsManager::AcquireConfiguration(path.c_str());
  EXPECT_NE(accepted, nullptr);
  CfgSettingsManager::ReleaseConfiguration(path.c_str(), accepted);
  path.push_back(u'z');
  EXPECT_EQ(CfgSettingsManager::AcquireConfiguration(path.c_str()), nullptr);
  EXPECT_EQ(CfgSettingsManager::AcquireConfiguration(nullptr), nullptr);
  // Releasing what was never acquired does nothing.
  CfgSettingsManager::ReleaseConfiguration(path.c_str(), accepted);
  CfgSettingsManager::ReleaseConfiguration(u"/never/acquired.ppd", accepted);
  CfgSettingsManager::ReleaseConfiguration(nullptr, accepted);
}

TEST(CfgSettingsManager, SecondThreadWaitsForTheHolder) {
  const char16_t* path = u"/bidi-manager-test/held.ppd";
  CfgSettings* held = CfgSettingsManager::AcquireConfiguration(path);
  ASSERT_NE(held, nullptr);
  std::atomic<bool> acquired{false};
  std::atomic<bool> released{false};
  std::thread other([&] {
    CfgSettings* mine = CfgSettingsManager::AcquireConfiguration(path);
    EXPECT_TRUE(released.load());
    EXPECT_EQ(mine, held);
    acquired = true;
    CfgSettingsManager::ReleaseConfiguration(path, mine);
  });
  support::SleepMs(200);
  EXPECT_FALSE(acquired.load());
  // The holder passes again without waiting.
  EXPECT_EQ(CfgSettingsManager::AcquireConfiguration(path), held);
  released = true;
  CfgSettingsManager::ReleaseConfiguration(path, held);
  other.join();
  EXPECT_TRUE(acquired.load());
}

// Threads that ask at once for a path nobody asked for before all get the one
// configuration, one at a time, and it is built once.
TEST(CfgSettingsManager, FirstAcquisitionByManyThreadsRegistersOnce) {
  ScratchDir dir;
  const std::u16string path =
      U16(dir.Write("race.ppd", bidi_test::ReadDataFile("config/full.ppd")));
  constexpr int kThreads = 8;
  std::vector<CfgSettings*> got(kThreads, nullptr);
  std::vector<bool> loaded(kThreads, false);
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      CfgSettings* cfg = CfgSettingsManager::AcquireConfiguration(path.c_str());
      if (cfg == nullptr) return;
      if (++inside != 1) overlapped = true;
      got[i] = cfg;
      loaded[i] = cfg->GetDefaults() != nullptr;
      --inside;
      CfgSettingsManager::ReleaseConfiguration(path.c_str(), cfg);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(overlapped.load());
  ASSERT_NE(got[0], nullptr);
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(got[i], got[0]) << i;
    EXPECT_TRUE(loaded[i]) << i;
  }
  EXPECT_EQ(got[0]->counters().builds, 1);
  EXPECT_EQ(got[0]->counters().cacheWrites, 1);
}

TEST(CfgSettingsManager, ExtensionModuleAndCacheFileLieBesideTheDescription) {
  ScratchDir dir;
  const std::string ppd = dir.Write("Printer.ppd", bidi_test::ReadDataFile("config/full.ppd"));
  std::filesystem::copy_file(std::string(BIDI_TEST_MODULES) + "/extensions64.lan",
                             dir.File("Printer.LAN"));
  const std::u16string path = U16(ppd);
  CfgSettings* cfg = CfgSettingsManager::AcquireConfiguration(path.c_str());
  ASSERT_NE(cfg, nullptr);
  model::KVCache* defaults = cfg->GetDefaults();
  ASSERT_NE(defaults, nullptr);
  // The key of the extension resource "IDR_PPDEXTENSIONS" in the module.
  EXPECT_NE(defaults->Get(cfg->pool().Find(u"*EFColorMode")), nullptr);
  EXPECT_NE(defaults->Get(cfg->pool().Find(u"*Duplex")), nullptr);
  CfgSettingsManager::ReleaseConfiguration(path.c_str(), cfg);
  EXPECT_TRUE(std::filesystem::exists(dir.File("Printer.PBJ")));
}

// A FIFO in place of the description or of its extension module is never opened for
// reading: it would block the loading thread until some writer came. A FIFO module is no
// module; a FIFO description is no description (side_files_test.cc).
TEST(CfgSettingsManager, FifosInPlaceOfDescriptionOrModuleNeverBlock) {
  ScratchDir dir;
  const std::string ppd = dir.Write("f.ppd", bidi_test::ReadDataFile("config/full.ppd"));
  ASSERT_EQ(mkfifo(dir.File("f.LAN").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(dir.File("g.ppd").c_str(), 0600), 0);
  for (const std::u16string& path : {U16(ppd), U16(dir.File("g.ppd"))}) {
    SCOPED_TRACE(U8(path.c_str()));
    CfgSettings* cfg = CfgSettingsManager::AcquireConfiguration(path.c_str());
    ASSERT_NE(cfg, nullptr);
    model::KVCache* defaults = cfg->GetDefaults();
    EXPECT_EQ(defaults != nullptr, path == U16(ppd));
    if (defaults != nullptr) {
      EXPECT_FALSE(defaults->empty());
    }
    CfgSettingsManager::ReleaseConfiguration(path.c_str(), cfg);
  }
}

// However a path spells the file (".", "..", doubled separators, a linked folder), it is
// one file and so one configuration: 400 spellings of one description give one object,
// built once, and the manager holds one configuration.
TEST(CfgSettingsManager, SpellingsOfOnePathShareOneConfiguration) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.File("d"));
  dir.Write("d/x.ppd", bidi_test::ReadDataFile("config/full.ppd"));
  std::filesystem::create_directory_symlink(dir.File("d"), dir.File("link"));
  CfgSettingsManager manager;
  const std::string root = dir.path().string();
  CfgSettings* first = nullptr;
  for (int i = 0; i < 400; ++i) {
    std::string spelling = root + (i % 4 == 0 ? "/link" : "/d");
    for (int k = 0; k < i / 4 % 25; ++k) spelling += i % 2 ? "/." : "/../d";
    spelling += std::string(1 + i / 100, '/') + "x.ppd";
    const std::u16string path = U16(spelling);
    CfgSettings* cfg = manager.Acquire(path.c_str(), nullptr, nullptr);
    ASSERT_NE(cfg, nullptr) << spelling;
    if (first == nullptr) {
      first = cfg;
      ASSERT_NE(cfg->GetDefaults(), nullptr);
    }
    EXPECT_EQ(cfg, first) << spelling;
    manager.Release(path.c_str(), cfg);
  }
  EXPECT_EQ(manager.size(), 1u);
  EXPECT_EQ(first->counters().builds, 1);
  // The cache file lies beside the file, under its canonical name.
  EXPECT_TRUE(std::filesystem::exists(dir.File("d/x.PBJ")));
}

// Past the bound, the configuration unused for longest gives way to a new one; one that a
// thread holds never does, and stays usable until it is released.
TEST(CfgSettingsManager, ConfigurationsBeyondTheBoundAreReleasedWhenUnused) {
  ScratchDir dir;
  const std::string held = dir.Write("held.ppd", bidi_test::ReadDataFile("config/full.ppd"));
  CfgSettingsManager manager;
  const std::u16string heldPath = U16(held);
  CfgSettings* kept = manager.Acquire(heldPath.c_str(), nullptr, nullptr);
  ASSERT_NE(kept, nullptr);
  // Built by appending: g++ -O3 takes a chain of + on short strings for an overlapping copy.
  auto numbered = [](char prefix, size_t i) {
    std::string name(1, prefix);
    name += std::to_string(i);
    name += ".ppd";
    return name;
  };
  for (size_t i = 0; i < 3 * config::kMaxConfigurations; ++i) {
    const std::u16string path = U16(dir.File(numbered('p', i)));
    CfgSettings* cfg = manager.Acquire(path.c_str(), nullptr, nullptr);
    ASSERT_NE(cfg, nullptr);
    manager.Release(path.c_str(), cfg);
    EXPECT_LE(manager.size(), config::kMaxConfigurations);
  }
  // Still the same, and whole.
  EXPECT_EQ(manager.Acquire(heldPath.c_str(), nullptr, nullptr), kept);
  ASSERT_NE(kept->GetDefaults(), nullptr);
  EXPECT_NE(kept->GetDefaults()->Get(kept->pool().Find(u"*Duplex")), nullptr);
  manager.Release(heldPath.c_str(), kept);
  manager.Release(heldPath.c_str(), kept);
  // Released, it may now give way like the others; asked for again, it works.
  for (size_t i = 0; i < config::kMaxConfigurations; ++i) {
    const std::u16string path = U16(dir.File(numbered('q', i)));
    manager.Release(path.c_str(), manager.Acquire(path.c_str(), nullptr, nullptr));
  }
  EXPECT_LE(manager.size(), config::kMaxConfigurations);
  CfgSettings* again = manager.Acquire(heldPath.c_str(), nullptr, nullptr);
  ASSERT_NE(again, nullptr);
  ASSERT_NE(again->GetDefaults(), nullptr);
  EXPECT_NE(again->GetDefaults()->Get(again->pool().Find(u"*Duplex")), nullptr);
  manager.Release(heldPath.c_str(), again);
}

TEST(CfgSettingsManager, MissingDescriptionIsRegisteredAndHasNoKeys) {
  const char16_t* path = u"/bidi-manager-test/missing/none.ppd";
  CfgSettings* cfg = CfgSettingsManager::AcquireConfiguration(path);
  ASSERT_NE(cfg, nullptr);
  EXPECT_TRUE(cfg->configured());
  // A source that cannot be opened reads as an empty description.
  model::KVCache* defaults = cfg->GetDefaults();
  ASSERT_NE(defaults, nullptr);
  EXPECT_TRUE(defaults->empty());
  CfgSettingsManager::ReleaseConfiguration(path, cfg);
  EXPECT_EQ(CfgSettingsManager::AcquireConfiguration(path), cfg);
  CfgSettingsManager::ReleaseConfiguration(path, cfg);
}

}  // namespace
}  // namespace config_test
