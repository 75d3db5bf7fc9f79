// The configuration manager: one configuration per description path (compared exactly),
// handed out locked, with its extension module and cache file beside the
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
// reading: it would block the loading thread until some writer came.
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
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults->empty(), path != U16(ppd));
    CfgSettingsManager::ReleaseConfiguration(path.c_str(), cfg);
  }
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
