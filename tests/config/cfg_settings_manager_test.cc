// The configuration manager: one configuration per description path (compared without
// ASCII case), handed out locked, with its extension module and cache file beside the
// description.
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "config/cfg_settings_manager.h"
#include "support/sleep.h"
#include "tests/config/config_fixture.h"

namespace config_test {
namespace {

using config::CfgSettings;
using config::CfgSettingsManager;

TEST(CfgSettingsManager, PathsCompareWithoutAsciiCase) {
  CfgSettings* first = CfgSettingsManager::AcquireConfiguration(u"C:\\Drivers\\A.ppd");
  ASSERT_NE(first, nullptr);
  CfgSettingsManager::ReleaseConfiguration(u"C:\\Drivers\\A.ppd", first);
  CfgSettings* second = CfgSettingsManager::AcquireConfiguration(u"c:\\drivers\\a.PPD");
  EXPECT_EQ(second, first);
  CfgSettingsManager::ReleaseConfiguration(u"c:\\drivers\\a.PPD", second);
  // Letters beyond ASCII keep their case.
  CfgSettings* upper = CfgSettingsManager::AcquireConfiguration(u"C:\\Drivers\\\u00C4.ppd");
  CfgSettingsManager::ReleaseConfiguration(u"C:\\Drivers\\\u00C4.ppd", upper);
  CfgSettings* lower = CfgSettingsManager::AcquireConfiguration(u"C:\\Drivers\\\u00E4.ppd");
  CfgSettingsManager::ReleaseConfiguration(u"C:\\Drivers\\\u00E4.ppd", lower);
  EXPECT_NE(upper, lower);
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
